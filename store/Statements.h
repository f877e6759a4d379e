#pragma once
// The complete set of statements the program issues.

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
