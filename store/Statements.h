#pragma once
// The complete set of statements the program issues.

namespace Statements {

inline constexpr const char *SelectRecord = "SELECT * FROM info WHERE rec=%1;";
inline constexpr const char *InsertRecord = "INSERT INTO info(lang, platform, title, summary, regday, URL, note) "
                                            "VALUES(:lang, :platform, :title, :summary, :regday, :URL, :note);";
inline constexpr const char *UpdateRecordHead =
    "UPDATE info SET lang=:lang, platform=:platform, title=:title, summary=:summary, URL=:URL, note=:note WHERE rec=";
inline constexpr const char *UpdateRecordValues =
    "UPDATE info SET lang=:lang, platform=:platform, title=:title, summary=:summary, regday=:regday, URL=:URL, "
    "note=:note WHERE rec=:rec;";
inline constexpr const char *DeleteRecord = "DELETE FROM info WHERE rec=%1;";

// The table in the order of its row keys, one batch at a time, for export:
// %1 is the column list, %2 the batch size, the parameter the last row key
// of the batch before. The row key is selected last.
inline constexpr const char *ExportFirstRecords = "SELECT %1, rowid FROM info ORDER BY rowid LIMIT %2;";
inline constexpr const char *ExportRecords = "SELECT %1, rowid FROM info WHERE rowid > ? ORDER BY rowid LIMIT %2;";

// An import skips a record equal to a stored one (title, note and
// registration time). The table has no index for that: the import keeps
// the keys of the stored records in memory and reads a note by its key only
// when title and time match.
inline constexpr const char *RecordKeys = "SELECT rec, title, regday FROM info;";
inline constexpr const char *RecordNote = "SELECT note FROM info WHERE rec=?;";

// The quick search: the range of keys, then the table newest first in
// slices of keys (?1 end, ?2 begin, ?3 the pattern, ?4 the hits still
// wanted), %1 the word's condition; and one record by key.
// (Each end in a query of its own: together they would read the whole table.)
inline constexpr const char *QuickKeyRange = "SELECT (SELECT min(rec) FROM info), (SELECT max(rec) FROM info);";
inline constexpr const char *QuickSearchSlice = "SELECT rec, title, lang, regday FROM info "
                                                "WHERE rec < ?1 AND rec >= ?2 AND (%1) ORDER BY rec DESC LIMIT ?4;";
inline constexpr const char *QuickReadRecord =
    "SELECT rec, title, summary, lang, platform, regday, URL, note FROM info WHERE rec = ?1;";

// Checks of the command line.
inline constexpr const char *IntegrityCheck = "PRAGMA integrity_check;";
inline constexpr const char *InfoColumns = "PRAGMA table_info(info);";
inline constexpr const char *CountRecords = "SELECT count(*) FROM info;";

// Created only when a fresh database has no table info yet.
inline constexpr const char *CreateInfoTable =
    "CREATE TABLE info(rec INTEGER PRIMARY KEY AUTOINCREMENT, lang TEXT, platform TEXT, "
    "title TEXT, summary TEXT, regday TEXT, URL TEXT, note TEXT)";

} // namespace Statements
