// The export: the whole table into one JSON file or one Markdown file per
// record, through the export targets.
#include "exchange/Exchange.h"
#include "exchange/JsonValue.h"
#include "platform/WholeFile.h"
#include "store/EditorRules.h"
#include "store/Sqlite.h"
#include "store/Statements.h"
#include "store/UserText.h"
#include "store/Vocabulary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <functional>

namespace Exchange {

using UserText::Msg;

namespace {

// Rows read by one statement of the export.
constexpr int BatchRows = 500;
// The row's key, selected after the columns: the batches follow the
// table's own key, which holds one distinct integer for every row whatever
// rec holds (text, NULL, duplicates or any integer when rec is not the key).
constexpr int RowKey = ColumnCount;

QString selectBatch(bool first)
{
    QStringList cols;
    for (const char *c : Columns)
        cols << QString::fromLatin1(c);
    return QString::fromLatin1(first ? Statements::ExportFirstRecords : Statements::ExportRecords)
        .arg(cols.join(QStringLiteral(", ")), QString::number(BatchRows));
}

// The rec of the current row as a message names it.
QString recLabel(const SqliteStatement &st)
{
    return st.IsNull(Index(Column::Rec)) ? QStringLiteral("NULL") : st.Text(Index(Column::Rec));
}

// Reads the whole table, a batch of rows per statement: the read lock ends
// with each batch, before anything is written, so another program's saves
// are not refused for the length of the export. row() sees every row once;
// batchDone() runs after each batch. Either stops the reading by returning
// false, with *error set.
bool readInBatches(SqliteDb &db, const std::function<bool(const SqliteStatement &)> &row,
                   const std::function<bool()> &batchDone, QString *error)
{
    SqliteStatement first(db, selectBatch(true));
    SqliteStatement next(db, selectBatch(false));
    if (!first.Prepared() || !next.Prepared()) {
        *error = UserText::DatabaseError(db);
        return false;
    }
    SqliteStatement *st = &first;
    qint64 last = 0;
    for (;;) {
        if (st == &next)
            st->BindInt64(1, last);
        int n = 0;
        while (st->Next()) {
            last = st->Int64(RowKey);
            ++n;
            if (!row(*st)) {
                st->Reset();
                return false;
            }
        }
        if (st->Failed()) {
            *error = UserText::DatabaseError(db);
            return false;
        }
        if (!batchDone())
            return false;
        if (n < BatchRows)
            return true;
        st = &next;
    }
}

// The files of one export: a name already there is a symlink (never
// written through) or a file (replaced only when asked); whatever this
// export made is removed again when it fails.
class Targets {
public:
    Targets(const QString &dir, bool replace) : dir_(dir), replace_(replace) {}

    bool MakeFolder(QString *error)
    {
        // The folders that do not exist yet, outermost first.
        QFileInfo f(QDir(dir_).absolutePath());
        QStringList missing;
        while (!f.exists() && !f.isSymLink() && !f.isRoot()) {
            missing.prepend(f.absoluteFilePath());
            f = QFileInfo(f.absolutePath());
        }
        for (const QString &m : missing) {
            if (!QDir().mkdir(m)) {
                *error = Msg("폴더를 만들 수 없습니다: %1").arg(dir_);
                return false;
            }
            madeFolders_ << m;
        }
        if (!QFileInfo(dir_).isDir()) {
            *error = Msg("폴더가 아닙니다: %1").arg(dir_);
            return false;
        }
        return true;
    }

    QString Path(const QString &name) const { return QDir(dir_).filePath(name); }

    // Whether the export may write name.
    bool Claim(const QString &name, QString *error)
    {
        const QString path = Path(name);
        const QFileInfo f(path);
        if (f.isSymLink()) {
            *error = Msg("심볼릭 링크를 통해서는 쓰지 않습니다: %1").arg(path);
            return false;
        }
        if (!f.exists()) {
            madeFiles_ << path;
            return true;
        }
        if (!f.isFile()) {
            *error = Msg("파일이 아닌 것이 같은 이름으로 있습니다: %1").arg(path);
            return false;
        }
        if (!replace_) {
            *error = Msg("파일이 이미 있습니다: %1 (덮어쓰려면 --force)").arg(path);
            return false;
        }
        ++replaced_;
        return true;
    }

    int Replaced() const { return replaced_; }

    // Removes the files and folders this export made.
    void Undo()
    {
        for (const QString &f : std::as_const(madeFiles_))
            QFile::remove(f);
        for (auto it = madeFolders_.crbegin(); it != madeFolders_.crend(); ++it)
            QDir().rmdir(*it);
    }

private:
    QString dir_;
    bool replace_;
    QStringList madeFolders_;
    QStringList madeFiles_;
    int replaced_ = 0;
};

// Why a value cannot be written as JSON.
QString noJson(JsonValue::Form why, const SqliteStatement &st, int c)
{
    const char *text = why == JsonValue::Form::Blob ? "rec %1의 %2 값은 BLOB이라 내보낼 수 없습니다."
        : why == JsonValue::Form::NotUtf8 ? "rec %1의 %2 값은 UTF-8 텍스트가 아니라 내보낼 수 없습니다."
                                          : "rec %1의 %2 값은 무한대라 JSON으로 내보낼 수 없습니다.";
    return Msg(text).arg(recLabel(st), QString::fromLatin1(Columns[c]));
}

bool exportJson(SqliteDb &db, Targets &targets, ExportResult *result)
{
    QString *error = &result->error;
    const QString name = QString::fromLatin1(JsonFileName);
    if (!targets.Claim(name, error))
        return false;
    const QString path = targets.Path(name);
    WholeFile::Writer file(path);
    QString reason;
    if (!file.Open(&reason)) {
        *error = Msg("파일을 쓸 수 없습니다: %1 (%2)").arg(path, reason);
        return false;
    }
    QByteArray out;
    out.reserve(1 << 21);
    out.append('[');
    int count = 0;
    auto writeOut = [&]() {
        if (!file.Append(out, &reason)) {
            *error = Msg("파일을 쓸 수 없습니다: %1 (%2)").arg(path, reason);
            return false;
        }
        out.resize(0); // keeps the block
        return true;
    };
    const bool ok = readInBatches(
        db,
        [&](const SqliteStatement &st) {
            out.append(count ? ",\n{" : "\n{");
            for (int c = 0; c < ColumnCount; ++c) {
                if (c)
                    out.append(',');
                out.append('"').append(Columns[c]).append("\":");
                const JsonValue::Form written = JsonValue::AppendColumn(out, st, c);
                if (written != JsonValue::Form::Written) {
                    *error = noJson(written, st, c);
                    return false;
                }
            }
            out.append('}');
            ++count;
            return true;
        },
        writeOut, error);
    if (!ok)
        return false;
    out.append(count ? "\n]\n" : "]\n");
    if (!writeOut())
        return false;
    if (!file.Commit(&reason)) {
        *error = Msg("파일을 쓸 수 없습니다: %1 (%2)").arg(path, reason);
        return false;
    }
    result->count = count;
    return true;
}

} // namespace

QString FenceLanguage(const QString &lang)
{
    switch (Vocabulary::HighlighterForLang(lang).kind) {
    case Highlighter::Cpp: return QStringLiteral("cpp");
    case Highlighter::Java: return QStringLiteral("java");
    case Highlighter::Pascal: return QStringLiteral("pascal");
    case Highlighter::CSharp: return QStringLiteral("csharp");
    case Highlighter::VBScript: return QStringLiteral("vb");
    case Highlighter::None: break;
    }
    return QString();
}

QString MarkdownFileName(qint64 rec, const QString &title)
{
    // Letters and digits of any script stay; every run of anything else
    // becomes one "-". At most 60 characters of the title are used.
    QString slug;
    for (qsizetype i = 0; i < title.size() && slug.size() < 60; ++i) {
        const QChar c = title.at(i);
        if (c.isHighSurrogate() && i + 1 < title.size()) {
            const char32_t u = QChar::surrogateToUcs4(c, title.at(i + 1));
            if (QChar::isLetterOrNumber(u)) {
                slug += c;
                slug += title.at(i + 1);
            } else if (!slug.endsWith(u'-')) {
                slug += u'-';
            }
            ++i;
        } else if (c.isLetterOrNumber() || c == u'_') {
            slug += c;
        } else if (!slug.endsWith(u'-')) {
            slug += u'-';
        }
    }
    while (slug.startsWith(u'-'))
        slug.remove(0, 1);
    while (slug.endsWith(u'-'))
        slug.chop(1);
    const QString number = QStringLiteral("%1").arg(rec, 5, 10, QLatin1Char('0'));
    return slug.isEmpty() ? number + QStringLiteral(".md") : number + u'-' + slug + QStringLiteral(".md");
}

namespace {

QByteArray frontValue(const SqliteStatement &st, int c)
{
    QByteArray b;
    switch (JsonValue::AppendColumn(b, st, c)) {
    case JsonValue::Form::Written: break;
    case JsonValue::Form::NotUtf8: JsonValue::AppendString(b, st.Text(c)); break; // for the eye
    case JsonValue::Form::Blob:
    case JsonValue::Form::Infinite: b = "null"; break;
    }
    return b;
}

QByteArray markdown(const SqliteStatement &st)
{
    QByteArray out = "---\n";
    for (int c = 0; c < ColumnCount; ++c) {
        if (c == Index(Column::Note))
            continue;
        out.append(Columns[c]).append(": ").append(frontValue(st, c)).append('\n');
    }
    out.append("---\n\n");
    const QString note = EditorRules::LfText(st.Text(Index(Column::Note)));
    // The fence is longer than any run of backticks in the note.
    int longest = 0, run = 0;
    for (QChar ch : note) {
        run = ch == u'`' ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    const QByteArray fence(std::max(3, longest + 1), '`');
    out.append(fence).append(FenceLanguage(st.Text(Index(Column::Lang))).toUtf8()).append('\n');
    out.append(note.toUtf8());
    if (!note.isEmpty() && !note.endsWith(u'\n'))
        out.append('\n');
    out.append(fence).append('\n');
    return out;
}

bool exportMarkdown(SqliteDb &db, Targets &targets, ExportResult *result)
{
    QString *error = &result->error;
    QList<std::pair<QString, QByteArray>> files;
    // Two rows whose rec gives the same name (duplicates, NULLs, a rec
    // that is no number) would write one file twice.
    QSet<QString> names;
    return readInBatches(
        db,
        [&](const SqliteStatement &st) {
            const QString name = MarkdownFileName(st.Int64(Index(Column::Rec)), st.Text(Index(Column::Title)));
            if (names.contains(name)) {
                *error =
                    Msg("rec %1의 파일 이름이 앞의 레코드와 같습니다: %2 (rec 값이 겹칩니다)").arg(recLabel(st), name);
                return false;
            }
            names.insert(name);
            files.append({name, markdown(st)});
            return true;
        },
        [&]() {
            for (const auto &[name, bytes] : files) {
                if (!targets.Claim(name, error))
                    return false;
                const QString path = targets.Path(name);
                QString reason;
                if (!WholeFile::Write(path, bytes, &reason)) {
                    *error = Msg("파일을 쓸 수 없습니다: %1 (%2)").arg(path, reason);
                    return false;
                }
                ++result->count;
            }
            files.clear();
            return true;
        },
        error);
}

} // namespace

bool Export(SqliteDb &db, Format format, const QString &dir, bool replace, ExportResult *result)
{
    *result = ExportResult();
    Targets targets(dir, replace);
    if (!targets.MakeFolder(&result->error))
        return false;
    const bool ok = format == Format::Json ? exportJson(db, targets, result) : exportMarkdown(db, targets, result);
    if (!ok) {
        targets.Undo();
        result->count = 0;
        return false;
    }
    result->replaced = targets.Replaced();
    return true;
}

} // namespace Exchange
