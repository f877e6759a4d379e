#pragma once
// Our own formats: the export of the whole table (one JSON file with every
// value as stored, or one Markdown file per record) and the strict reading
// of a JSON export. The command line and the window's import both use them;
// writing the records read goes through the collection's write transaction
// (store/CollectionWrite), which the importers open.
//
// Errors: by the result, with a message in the user's words naming the
// record or the file; nothing throws or prints.
#include <QString>

#include <functional>
#include <iterator>

class SqliteDb;
struct StoredRow;

namespace Exchange {

inline constexpr const char *JsonFileName = "scrivel-export.json";

// The columns of info in table order, as the export's statement selects
// them and as they appear in an export. Every reader of an export row names
// a column through Column, never by a bare index.
inline constexpr const char *Columns[] = {"rec", "lang", "platform", "title", "summary", "regday", "URL", "note"};
enum class Column : int { Rec = 0, Lang, Platform, Title, Summary, RegDay, URL, Note };
inline constexpr int ColumnCount = int(std::size(Columns));
inline constexpr int Index(Column c)
{
    return static_cast<int>(c);
}
static_assert(ColumnCount == Index(Column::Note) + 1);

enum class Format {
    Markdown, // one Markdown file per record
    Json,     // one JSON file with every field of every record as stored
};

struct ExportResult {
    int count = 0;    // records written
    int replaced = 0; // files of an earlier export replaced
    QString error;    // why it failed, naming the record or the file
};

// Writes every row of info into dir (made when missing). A symlink at a
// name the export writes is refused; an existing file there is replaced
// only with replace. A failure removes the files and folders it made;
// each file is written whole or not at all.
bool Export(SqliteDb &db, Format format, const QString &dir, bool replace, ExportResult *result);

// Takes one record of an export (its values besides rec, which the engine
// gives anew); false stops the reading, with *error saying why.
using RecordVisitor = std::function<bool(const StoredRow &row, QString *error)>;

// Reads a JSON export strictly (no comments, raw control characters,
// unknown escapes or trailing commas; a lone surrogate, a field given
// twice, a field of another kind or an unknown field refuses the file), one
// event at a time, so memory does not grow with the file. Each record goes
// to visit (when given) as its object ends; *count is the number of records
// read. progress (when given) is told the part of the file read (0..1000)
// now and then. False with *error naming the position or the record.
bool ReadJson(const QString &file, const RecordVisitor &visit, const std::function<void(int)> &progress, int *count,
              QString *error);

// Parts of the Markdown form, exposed for the export's file names.
QString MarkdownFileName(qint64 rec, const QString &title);
QString FenceLanguage(const QString &lang);

} // namespace Exchange
