#pragma once
// Export of the whole table and import of an export.
#include <QString>

#include <iterator>

class SqliteDb;
class SearchIndex;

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

// The records of a JSON export, checked before anything is written, then
// added in one transaction with new rec values. A bad file adds nothing.
bool ImportJson(SqliteDb &db, const QString &file, int *count, QString *error, SearchIndex *index = nullptr);

// Parts of the Markdown form, exposed for the export's file names.
QString MarkdownFileName(qint64 rec, const QString &title);
QString FenceLanguage(const QString &lang);

} // namespace Exchange
