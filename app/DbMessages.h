#pragma once
// The numbered messages shown when a database statement fails.

namespace DbMessages {

inline constexpr const char *ListQueryFailed = "DB 핸들링 쿼리가 이상합니다. #11";
inline constexpr const char *ReadFailed = "데이타 읽어 내는데 실패 했습니다. #12";
inline constexpr const char *InsertFailed = "데이타 삽입에 실패 했습니다. #13";
inline constexpr const char *UpdateFailed = "데이타 수정에 실패 했습니다. #14";
inline constexpr const char *DeleteFailed = "데이타 삭제 하는데 실패 했습니다. #16";
inline constexpr const char *ReopenFailed = "테이블을 다시 여는데 실패 했습니다. #17";

} // namespace DbMessages
