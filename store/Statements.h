#pragma once
// The complete set of statements the program issues, and their messages.

namespace Statements {

inline constexpr const char *SelectRecord = "SELECT * FROM info WHERE rec=%1;";
inline constexpr const char *InsertRecord = "INSERT INTO info(lang, platform, title, summary, regday, URL, note) "
                                            "VALUES(:lang, :platform, :title, :summary, :regday, :URL, :note);";
inline constexpr const char *UpdateRecordHead =
    "UPDATE info SET lang=:lang, platform=:platform, title=:title, summary=:summary, URL=:URL, note=:note WHERE rec=";
inline constexpr const char *DeleteRecord = "DELETE FROM info WHERE rec=%1;";

// Created only when a fresh database has no table info yet.
inline constexpr const char *CreateInfoTable =
    "CREATE TABLE info(rec INTEGER PRIMARY KEY AUTOINCREMENT, lang TEXT, platform TEXT, "
    "title TEXT, summary TEXT, regday TEXT, URL TEXT, note TEXT)";

} // namespace Statements

namespace DbMessages {

inline constexpr const char *ListQueryFailed = "DB 핸들링 쿼리가 이상합니다. #11";
inline constexpr const char *ReadFailed = "데이타 읽어 내는데 실패 했습니다. #12";
inline constexpr const char *InsertFailed = "데이타 삽입에 실패 했습니다. #13";
inline constexpr const char *UpdateFailed = "데이타 수정에 실패 했습니다. #14";
inline constexpr const char *DeleteFailed = "데이타 삭제 하는데 실패 했습니다. #16";
inline constexpr const char *ReopenFailed = "테이블을 다시 여는데 실패 했습니다. #17";

} // namespace DbMessages
