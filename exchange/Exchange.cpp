#include "exchange/Exchange.h"
#include "cli/Command.h"
#include "cli/Output.h"
#include "platform/WholeFile.h"
#include "store/EditorRules.h"
#include "store/CollectionWrite.h"
#include "store/Sqlite.h"
#include "store/Statements.h"
#include "store/Vocabulary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QVariant>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <rapidjson/filereadstream.h>
#include <rapidjson/reader.h>
#include <string>
#include <string_view>
#include <limits>
#include <sqlite3.h>

namespace Exchange {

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
        *error = Cli::DatabaseError(db);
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
            *error = Cli::DatabaseError(db);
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
                *error = Cli::Msg("폴더를 만들 수 없습니다: %1").arg(dir_);
                return false;
            }
            madeFolders_ << m;
        }
        if (!QFileInfo(dir_).isDir()) {
            *error = Cli::Msg("폴더가 아닙니다: %1").arg(dir_);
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
            *error = Cli::Msg("심볼릭 링크를 통해서는 쓰지 않습니다: %1").arg(path);
            return false;
        }
        if (!f.exists()) {
            madeFiles_ << path;
            return true;
        }
        if (!f.isFile()) {
            *error = Cli::Msg("파일이 아닌 것이 같은 이름으로 있습니다: %1").arg(path);
            return false;
        }
        if (!replace_) {
            *error = Cli::Msg("파일이 이미 있습니다: %1 (덮어쓰려면 --force)").arg(path);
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
QString noJson(Out::Json why, const SqliteStatement &st, int c)
{
    const char *text = why == Out::Json::Blob ? "rec %1의 %2 값은 BLOB이라 내보낼 수 없습니다."
        : why == Out::Json::NotUtf8 ? "rec %1의 %2 값은 UTF-8 텍스트가 아니라 내보낼 수 없습니다."
                                    : "rec %1의 %2 값은 무한대라 JSON으로 내보낼 수 없습니다.";
    return Cli::Msg(text).arg(recLabel(st), QString::fromLatin1(Columns[c]));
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
        *error = Cli::Msg("파일을 쓸 수 없습니다: %1 (%2)").arg(path, reason);
        return false;
    }
    QByteArray out;
    out.reserve(1 << 21);
    out.append('[');
    int count = 0;
    auto writeOut = [&]() {
        if (!file.Append(out, &reason)) {
            *error = Cli::Msg("파일을 쓸 수 없습니다: %1 (%2)").arg(path, reason);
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
                const Out::Json written = Out::AppendJsonColumn(out, st, c);
                if (written != Out::Json::Written) {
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
        *error = Cli::Msg("파일을 쓸 수 없습니다: %1 (%2)").arg(path, reason);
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
    switch (Out::AppendJsonColumn(b, st, c)) {
    case Out::Json::Written: break;
    case Out::Json::NotUtf8: Out::AppendJsonString(b, st.Text(c)); break; // for the eye
    case Out::Json::Blob:
    case Out::Json::Infinite: b = "null"; break;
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
                *error = Cli::Msg("rec %1의 파일 이름이 앞의 레코드와 같습니다: %2 (rec 값이 겹칩니다)")
                             .arg(recLabel(st), name);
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
                    *error = Cli::Msg("파일을 쓸 수 없습니다: %1 (%2)").arg(path, reason);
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

namespace {

// Reads an export with a strict JSON parser, one event at a time, so the
// memory it takes does not grow with the file. Checking, it stops at the
// first thing that is not an export; inserting, it adds each record when
// its object ends.
class ImportReader : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, ImportReader> {
public:
    // add (when given) takes each record once its object ends; false stops
    // the reading.
    ImportReader(const rapidjson::FileReadStream &stream, const std::function<bool(const StoredRow &)> &add)
        : stream_(stream), add_(add)
    {}

    QString error;
    int count = 0;

    bool StartArray()
    {
        if (depth_ == 0) {
            depth_ = 1;
            return true;
        }
        return notScalar();
    }
    bool EndArray(rapidjson::SizeType) { return --depth_, true; }
    bool StartObject()
    {
        if (depth_ == 1) {
            depth_ = 2;
            for (auto &f : fields_)
                f = Field();
            rec_.clear();
            return true;
        }
        return notScalar();
    }
    bool Key(const char *s, rapidjson::SizeType n, bool)
    {
        column_ = -1;
        for (int c = 0; c < ColumnCount; ++c) {
            if (std::string_view(s, n) == Columns[c])
                column_ = c;
        }
        if (column_ < 0)
            return fail(Cli::Msg("%1: 알 수 없는 필드 %2").arg(describe(), QString::fromUtf8(s, n)));
        if (fields_[column_].present)
            return fail(
                Cli::Msg("%1: %2 필드가 두 번 나옵니다.").arg(describe(), QString::fromLatin1(Columns[column_])));
        fields_[column_].present = true;
        return true;
    }
    bool EndObject(rapidjson::SizeType)
    {
        depth_ = 1;
        const Field &title = fields_[Index(Column::Title)];
        if (!title.present)
            return fail(Cli::Msg("%1: title 필드가 없습니다.").arg(describe()));
        if (add_ && !add_(row()))
            return false;
        ++count;
        return true;
    }

    bool Null() { return scalar(Field::Null, "null"); }
    bool Bool(bool) { return notScalar(); }
    bool Int(int i) { return Int64(i); }
    bool Uint(unsigned u) { return Int64(u); }
    bool Int64(int64_t i)
    {
        if (!scalar(Field::Integer, QByteArray::number(qint64(i))))
            return false;
        if (column_ > 0)
            fields_[column_].integer = i;
        return true;
    }
    bool Uint64(uint64_t u)
    {
        return u <= uint64_t(std::numeric_limits<qint64>::max()) ? Int64(qint64(u)) : Double(double(u));
    }
    bool Double(double d)
    {
        // A whole number in a double is the integer an export wrote.
        if (std::trunc(d) == d && std::fabs(d) < 9.2e18)
            return Int64(qint64(d));
        if (!scalar(Field::Real, QByteArray::number(d, 'g', 17)))
            return false;
        if (column_ > 0)
            fields_[column_].real = d;
        return true;
    }
    bool String(const char *s, rapidjson::SizeType n, bool)
    {
        // An escaped lone surrogate would become bytes that are no text.
        if (!Out::IsUtf8(s, n)) {
            return fail(Cli::Msg("%1: %2 필드에 짝이 없는 서로게이트가 있습니다 (위치 %3)")
                            .arg(describe(), QString::fromLatin1(Columns[std::max(column_, 0)]),
                                 QString::number(stream_.Tell())));
        }
        if (!scalar(Field::Text, QByteArray(s, n)))
            return false;
        if (column_ > 0)
            fields_[column_].text.assign(s, n);
        return true;
    }

private:
    struct Field {
        enum Kind { Null, Text, Integer, Real } kind = Null;
        bool present = false;
        std::string text;
        qint64 integer = 0;
        double real = 0;
    };

    bool fail(const QString &message)
    {
        error = message;
        return false;
    }

    QString describe() const
    {
        if (rec_.isEmpty())
            return Cli::Msg("%1번째 레코드").arg(count + 1);
        return Cli::Msg("%1번째 레코드(rec %2)").arg(QString::number(count + 1), QString::fromUtf8(rec_));
    }

    // A value where the export has none of its kind: a list or an object
    // in a field, a record that is no object, a file that is no list.
    bool notScalar()
    {
        if (depth_ == 0)
            return fail(Cli::Msg("내보낸 파일의 형식이 아닙니다 (레코드의 배열이어야 합니다)."));
        if (depth_ == 1)
            return fail(Cli::Msg("%1번째 레코드가 객체가 아닙니다.").arg(count + 1));
        return fail(Cli::Msg("%1: %2 필드는 문자열이나 null이어야 합니다.")
                        .arg(describe(), QString::fromLatin1(Columns[column_])));
    }

    bool scalar(Field::Kind kind, const QByteArray &shown)
    {
        if (depth_ != 2)
            return notScalar();
        if (column_ == Index(Column::Rec)) {
            rec_ = shown; // only named in messages; the engine gives new keys
            return true;
        }
        if (column_ == Index(Column::Title) && kind != Field::Text) {
            return fail(kind == Field::Null ? Cli::Msg("%1: title 필드가 비어 있습니다(null).").arg(describe())
                                            : Cli::Msg("%1: title 필드는 문자열이어야 합니다.").arg(describe()));
        }
        fields_[column_].kind = kind;
        return true;
    }

    StoredRow row() const
    {
        auto value = [this](Column c) {
            const Field &f = fields_[Index(c)];
            switch (f.kind) {
            case Field::Null: break;
            case Field::Text: return StoredValue::Text(QByteArray(f.text.data(), qsizetype(f.text.size())));
            case Field::Integer: return StoredValue::Integer(f.integer);
            case Field::Real: return StoredValue::Real(f.real);
            }
            return StoredValue::Null();
        };
        StoredRow r;
        r.lang = value(Column::Lang);
        r.platform = value(Column::Platform);
        r.title = value(Column::Title);
        r.summary = value(Column::Summary);
        r.regday = value(Column::RegDay);
        r.URL = value(Column::URL);
        r.note = value(Column::Note);
        return r;
    }

    const rapidjson::FileReadStream &stream_;
    const std::function<bool(const StoredRow &)> &add_;
    int depth_ = 0;
    int column_ = -1;
    Field fields_[ColumnCount];
    QByteArray rec_;
};

constexpr unsigned ParseFlags = rapidjson::kParseValidateEncodingFlag | rapidjson::kParseFullPrecisionFlag;

// One pass over the file; false with *error set when it is no export, or
// (without *error) when add refused a record.
bool readExport(std::FILE *f, const QString &file, int *count, QString *error,
                const std::function<bool(const StoredRow &)> &add = {})
{
    std::rewind(f);
    char buffer[1 << 16];
    rapidjson::FileReadStream stream(f, buffer, sizeof buffer);
    ImportReader reader(stream, add);
    rapidjson::Reader parser;
    const rapidjson::ParseResult ok = parser.Parse<ParseFlags>(stream, reader);
    *count = reader.count;
    if (ok)
        return true;
    if (add && reader.error.isEmpty() && ok.Code() == rapidjson::kParseErrorTermination)
        return false; // the insert failed; the caller names it
    *error = reader.error.isEmpty()
        ? Cli::Msg("JSON 형식이 잘못되었습니다: %1 (위치 %2)").arg(file, QString::number(ok.Offset()))
        : reader.error;
    return false;
}

} // namespace

bool ImportJson(SqliteDb &db, const QString &file, int *count, QString *error, SearchIndex *index)
{
    *count = 0;
    std::FILE *f = std::fopen(QFile::encodeName(file).constData(), "rb");
    if (!f) {
        *error = Cli::Msg("파일을 읽을 수 없습니다: %1 (%2)").arg(file, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    const std::unique_ptr<std::FILE, int (*)(std::FILE *)> closer(f, std::fclose);

    // Every record is checked before the first one is written.
    int records = 0;
    if (!readExport(f, file, &records, error))
        return false;

    // One transaction: every record or none, and the search index's cache
    // (when there is one) takes them in the same step.
    int added = 0;
    bool began = false, ok = false;
    {
        CollectionWrite write(db, index);
        began = write.Began();
        ok = began &&
            readExport(f, file, &added, error, [&](const StoredRow &row) { return write.InsertValues(row); }) &&
            added == records && write.Commit();
    }
    if (ok) {
        *count = added;
        return true;
    }
    if (error->isEmpty()) { // the engine refused a statement
        const QString why = Cli::DatabaseError(db);
        *error = !began || added == records
            ? why
            : Cli::Msg("%1번째 레코드를 추가하지 못했습니다: %2").arg(QString::number(added + 1), why);
    }
    return false;
}

} // namespace Exchange
