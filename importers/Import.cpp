#include "importers/Import.h"
#include "exchange/Exchange.h"
#include "importers/JsonStream.h"
#include "importers/Languages.h"
#include "importers/Readers.h"
#include "store/CollectionWrite.h"
#include "store/EditorRules.h"
#include "store/RecordRules.h"
#include "store/Sqlite.h"
#include "store/Statements.h"
#include "store/TextRules.h"
#include "store/Vocabulary.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMultiHash>
#include <QRegularExpression>
#include <QSet>
#include <QTimeZone>

#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>

namespace Import {

namespace {

constexpr int SampleCount = 3;
constexpr int ListedItems = 10; // skipped items and cut titles named one by one
constexpr int ListedWarnings = 20;

struct FormatEntry {
    Format format;
    const char *name;
};
constexpr FormatEntry Formats[] = {
    {Format::Scrivel, "scrivel"},   {Format::MassCode, "masscode"},     {Format::Joplin, "joplin"},
    {Format::Markdown, "markdown"}, {Format::CherryTree, "cherrytree"}, {Format::SnippetsLab, "snippetslab"},
    {Format::Pet, "pet"},           {Format::Files, "files"},
};

QString unknownFormat(const QString &path)
{
    return Msg("%1: 어떤 형식인지 알 수 없습니다. --from으로 형식을 정해 주세요 (%2).")
        .arg(path, FormatNames().join(QStringLiteral(", ")));
}

// A folder holding Joplin's RAW export: a "<32 hex>.md" file with a
// "type_:" line.
bool isJoplinFolder(const QString &dir)
{
    static const QRegularExpression idName(QStringLiteral("^[0-9a-f]{32}\\.md$"));
    QDirIterator it(dir, QDir::Files | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    int looked = 0;
    while (it.hasNext() && looked < 20) {
        it.next();
        if (!idName.match(it.fileName()).hasMatch() || !it.fileInfo().isFile())
            continue;
        ++looked;
        QFile f(it.filePath());
        if (f.open(QIODevice::ReadOnly) && f.read(1 << 20).contains("\ntype_: "))
            return true;
    }
    return false;
}

// The regular files of a folder tree as the folder readers will see them
// (links and hidden entries left out): notes the Markdown reader takes, and
// files whose extension names a language. Other files (images, unknown
// kinds) count for neither. At most `budget` entries are looked at.
struct FolderCensus {
    int notes = 0;
    int sources = 0;
    int others = 0;
};

void census(const QString &dir, FolderCensus *c, int *budget)
{
    const QFileInfoList entries = QDir(dir).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QFileInfo &fi : entries) {
        if (--*budget < 0)
            return;
        if (fi.isSymLink() || fi.fileName().startsWith(u'.'))
            continue;
        if (fi.isDir()) {
            if (fi.isReadable() && fi.isExecutable())
                census(fi.filePath(), c, budget);
            continue;
        }
        if (!fi.isFile())
            continue;
        const QString suffix = fi.suffix().toLower();
        if (suffix == QLatin1String("md") || suffix == QLatin1String("txt"))
            ++c->notes;
        else if (!suffix.isEmpty() && Languages::ForId(suffix).known)
            ++c->sources;
        else
            ++c->others;
    }
}

Format recogniseSqlite(const QString &path, QString *error)
{
    SqliteDb db;
    if (!OpenSourceDb(db, path, error))
        return Format::Unknown;
    SqliteStatement st(db, QStringLiteral("SELECT name FROM sqlite_master WHERE type='table'"));
    QSet<QString> tables;
    while (st.Next())
        tables.insert(st.Text(0));
    if (st.Failed()) {
        SourceDbFailed(db, path, "SQLite", "sqlite_master", error);
        return Format::Unknown;
    }
    if (tables.contains(QStringLiteral("snippets")) && tables.contains(QStringLiteral("snippet_contents")))
        return Format::MassCode;
    if (tables.contains(QStringLiteral("node")) && tables.contains(QStringLiteral("codebox")) &&
        tables.contains(QStringLiteral("children")))
        return Format::CherryTree;
    *error = unknownFormat(path);
    return Format::Unknown;
}

// JSON: massCode's and SnippetsLab's by their keys; anything else is taken
// for our own export, whose import then says what is wrong with it.
Format recogniseJson(const QString &path)
{
    const JsonStream::Shape shape = JsonStream::TopLevel(path, [](const QString &key) {
        return key == QLatin1String("contents") || key == QLatin1String("snippets") ||
            key == QLatin1String("folders") || key == QLatin1String("tags");
    });
    if (!shape.ok || shape.isArray || shape.keys.isEmpty())
        return Format::Scrivel;
    const QString &decisive = shape.keys.constLast();
    if (decisive == QLatin1String("contents"))
        return Format::SnippetsLab;
    if (decisive == QLatin1String("snippets") || decisive == QLatin1String("folders") ||
        decisive == QLatin1String("tags"))
        return Format::MassCode;
    return Format::Scrivel;
}

QString singleLine(const QString &s)
{
    QString t = s;
    for (QChar &c : t) {
        if (c == u'\r' || c == u'\n' || c == u'\t')
            c = u' ';
    }
    return TextRules::Trim(t);
}

// The text without its trailing line breaks, as a view: a long note is not
// copied for it.
QStringView withoutTrailingBreaks(QStringView s)
{
    while (!s.isEmpty() && (s.endsWith(u'\n') || s.endsWith(u'\r')))
        s.chop(1);
    return s;
}

QString regdayText(const QDateTime &t)
{
    return t.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QDateTime fileTime(const QString &path)
{
    const QFileInfo fi(path);
    // The modification time: a copy's birth time is the copy's.
    return fi.lastModified();
}

QByteArray recordKey(const Record &r)
{
    // The UTF-8 of each text, hashed in pieces: a long note is not copied
    // whole for it (a piece never ends between the two halves of a pair).
    QCryptographicHash h(QCryptographicHash::Sha1);
    constexpr qsizetype Piece = 1 << 16;
    for (const QString *s : {&r.title, &r.note, &r.regday}) {
        for (qsizetype at = 0; at < s->size();) {
            qsizetype n = std::min(Piece, s->size() - at);
            if (at + n < s->size() && s->at(at + n - 1).isHighSurrogate())
                --n;
            h.addData(QStringView(*s).sliced(at, n).toUtf8());
            at += n;
        }
        h.addData(QByteArrayView("\0", 1));
    }
    return h.result();
}

// Nothing but characters 0 to 32 (what Trim removes).
bool isBlank(QStringView s)
{
    for (QChar c : s) {
        if (c.unicode() > 32)
            return false;
    }
    return true;
}

QByteArray titleTimeKey(const QString &title, const QString &regday)
{
    QCryptographicHash h(QCryptographicHash::Md5);
    h.addData(title.toUtf8());
    h.addData(QByteArrayView("\0", 1));
    h.addData(regday.toUtf8());
    return h.result();
}

// One pass over the source: every item mapped, checked, looked up among
// the records already stored and, when insert is given, stored.
// Stores one record of an import; false with *why set.
using Insert = std::function<bool(const StoredRow &, QString *why)>;

// A stored value as the preview shows it.
QString shown(const StoredValue &v)
{
    switch (v.kind) {
    case StoredValue::Kind::Null: break;
    case StoredValue::Kind::Text: return QString::fromUtf8(v.text);
    case StoredValue::Kind::Integer: return QString::number(v.integer);
    case StoredValue::Kind::Real: return QString::number(v.real, 'g', 17);
    }
    return QString();
}

// Our own export: every record as the file holds it (no mapping, no cut,
// no duplicate check, whatever the options say), tallied in the same
// report as any other source.
bool passOwnJson(const QString &path, Report *report, const std::function<void(int)> &progress, const Insert &insert,
                 QString *error)
{
    int read = 0;
    return Exchange::ReadJson(
        path,
        [&](const StoredRow &row, QString *why) {
            Record r;
            r.title = shown(row.title);
            r.summary = shown(row.summary);
            r.lang = shown(row.lang);
            r.platform = shown(row.platform);
            r.regday = shown(row.regday);
            r.URL = shown(row.URL);
            r.note = shown(row.note);
            if (insert && !insert(row, why)) {
                *why = Msg("%1번째 레코드를 추가하지 못했습니다: %2").arg(QString::number(report->records + 1), *why);
                return false;
            }
            ++report->records;
            ++report->perLang[Vocabulary::LangRadioForValue(r.lang)];
            if (report->samples.size() < SampleCount)
                report->samples.append(r);
            return true;
        },
        progress, &read, error);
}

bool pass(SqliteDb *db, Format format, const QString &path, const Options &options, Report *report,
          const Insert &insert, QString *error)
{
    report->format = format;
    report->path = path;
    const QDateTime sourceTime = fileTime(path);

    // The stored records by title and registration time, read once; a
    // note is read by its key only for a record whose title and time match.
    QMultiHash<QByteArray, qint64> stored;
    std::unique_ptr<SqliteStatement> noteOf;
    if (db && !options.allowDuplicates && format != Format::Scrivel) {
        SqliteStatement keys(*db, QString::fromLatin1(Statements::RecordKeys));
        if (keys.Prepared()) {
            while (keys.Next())
                stored.insert(
                    titleTimeKey(keys.IsNull(1) ? QString() : keys.Text(1), keys.IsNull(2) ? QString() : keys.Text(2)),
                    keys.Int64(0));
            if (keys.Failed()) {
                *error = UserText::DatabaseError(*db);
                return false;
            }
            noteOf = std::make_unique<SqliteStatement>(*db, QString::fromLatin1(Statements::RecordNote));
        } else if (insert || db->Busy()) {
            // Without the table yet, nothing can repeat; anything else is a failure.
            *error = UserText::DatabaseError(*db);
            return false;
        }
    }
    QSet<QByteArray> seen;

    ReadContext c;
    c.path = path;
    c.report = report;
    // The preview's reading fills the whole bar; an import's first reading
    // the first half, its writing the second.
    if (options.progress) {
        const int from = insert ? 500 : 0;
        const int span = options.dryRun && !insert ? 1000 : 500;
        c.progress = [&options, from, span](int permille) { options.progress(from + permille * span / 1000); };
    }
    c.sink = [&](Item &&item, QString *why) {
        // What the mapping did counts only for a record that is kept.
        Record r;
        Report mapped;
        const bool made = MapItem(item, sourceTime, options, &mapped, &r);
        for (const QString &w : std::as_const(mapped.warnings))
            report->AddWarning(w);
        for (const QString &w : std::as_const(mapped.skippedWhere)) {
            if (report->skippedWhere.size() < ListedItems)
                report->skippedWhere << w;
        }
        for (const auto &[reason, n] : mapped.skipped)
            report->skipped[reason] += n;
        if (!made)
            return true;
        const RecordRules::Problem problem = RecordRules::Check(r.title, r.note, r.summary, r.URL);
        if (problem.field != RecordRules::Field::None) {
            *why = Msg("%1: %2").arg(item.where, Msg(problem.message));
            return false;
        }
        if (!options.allowDuplicates) {
            const QByteArray key = recordKey(r);
            bool duplicate = seen.contains(key);
            if (!duplicate && noteOf) {
                const auto range = stored.equal_range(titleTimeKey(r.title, r.regday));
                for (auto it = range.first; it != range.second && !duplicate; ++it) {
                    noteOf->BindInt64(1, it.value());
                    duplicate = noteOf->Next() && !noteOf->IsNull(0) && noteOf->Text(0) == r.note;
                    const bool failed = noteOf->Failed();
                    noteOf->Reset();
                    if (failed) {
                        *why = UserText::DatabaseError(*db);
                        return false;
                    }
                }
            }
            if (duplicate) {
                report->AddSkip(Skip::Duplicate, item.where);
                return true;
            }
            seen.insert(key);
        }
        ++report->records;
        for (const QString &t : std::as_const(mapped.cutTitles)) {
            if (report->cutTitles.size() < ListedItems)
                report->cutTitles << t;
        }
        report->titlesCut += mapped.titlesCut;
        report->joinedRecords += mapped.joinedRecords;
        report->joinedFragments += mapped.joinedFragments;
        report->summaryMoved += mapped.summaryMoved;
        report->urlMoved += mapped.urlMoved;
        for (const auto &[key, n] : mapped.extraKeys)
            report->extraKeys[key] += n;
        const int row = Vocabulary::LangRadioForValue(r.lang);
        ++report->perLang[row];
        if (report->samples.size() < SampleCount)
            report->samples.append(r);
        return insert ? insert(StoredRow::FromRecord(r), why) : true;
    };

    if (format == Format::Scrivel)
        return passOwnJson(path, report, c.progress, insert, error);

    switch (format) {
    case Format::MassCode: return ReadMassCode(c, error);
    case Format::Joplin: return ReadJoplin(c, error);
    case Format::Markdown: return ReadMarkdown(c, error);
    case Format::Files: return ReadFiles(c, error);
    case Format::CherryTree: return ReadCherryTree(c, error);
    case Format::SnippetsLab: return ReadSnippetsLab(c, error);
    case Format::Pet: return ReadPet(c, error);
    case Format::Scrivel:
    case Format::Unknown: break;
    }
    *error = unknownFormat(path);
    return false;
}

} // namespace

QStringList FormatNames()
{
    QStringList names;
    for (const FormatEntry &f : Formats)
        names << QString::fromLatin1(f.name);
    return names;
}

QString FormatName(Format format)
{
    for (const FormatEntry &f : Formats) {
        if (f.format == format)
            return QString::fromLatin1(f.name);
    }
    return QString();
}

Format FormatFromName(const QString &name)
{
    for (const FormatEntry &f : Formats) {
        if (name == QLatin1String(f.name))
            return f.format;
    }
    return Format::Unknown;
}

// Files by their content: a tar is Joplin's JEX; SQLite by its tables;
// XML is CherryTree; JSON by its keys; TOML is pet. CherryTree's encrypted
// files are known by their names. Folders: Joplin's RAW export, then
// Markdown notes, then source files.
Format Recognise(const QString &path, QString *error, QString *why)
{
    const QFileInfo fi(path);
    if (fi.isDir()) {
        QString reason;
        Format format = Format::Files;
        if (isJoplinFolder(path)) {
            format = Format::Joplin;
            reason = Msg("Joplin 항목(<32자리 id>.md, type_: 줄)이 있어 Joplin RAW 내보내기로 읽습니다");
        } else {
            // By the majority: a README among source files does not make
            // them attachments of a note folder, nor a few sources among
            // notes make the notes plain files. A tie goes to source files,
            // which take every text file.
            FolderCensus c;
            int budget = 100000;
            census(path, &c, &budget);
            format = c.notes > c.sources ? Format::Markdown : Format::Files;
            reason = Msg("일반 파일 %1개 중 노트(.md, .txt) %2개, 언어를 아는 소스 파일 %3개: %4")
                         .arg(c.notes + c.sources + c.others)
                         .arg(c.notes)
                         .arg(c.sources)
                         .arg(format == Format::Markdown ? Msg("노트가 더 많아 Markdown 노트 폴더로 읽습니다")
                                                         : Msg("노트가 더 많지 않아 소스 파일 폴더로 읽습니다"));
        }
        if (why)
            *why = reason;
        return format;
    }
    if (!fi.isFile()) {
        *error = Msg("%1: 파일이나 폴더가 없습니다.").arg(path);
        return Format::Unknown;
    }
    const QString suffix = fi.suffix().toLower();
    if (suffix == QLatin1String("ctz") || suffix == QLatin1String("ctx"))
        return Format::CherryTree;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = Msg("%1: 파일을 읽을 수 없습니다 (%2)").arg(path, f.errorString());
        return Format::Unknown;
    }
    const QByteArray head = f.read(4096);
    f.close();
    if (head.size() >= 262 && head.mid(257, 5) == "ustar")
        return Format::Joplin;
    if (head.startsWith(QByteArrayView("SQLite format 3\0", 16)))
        return recogniseSqlite(path, error);
    const QByteArray text = head.trimmed();
    if (text.startsWith("<?xml") || text.startsWith("<cherrytree"))
        return Format::CherryTree;
    // "[[snippets]]" opens pet's TOML; no JSON of ours starts so.
    if (suffix == QLatin1String("toml") || (suffix != QLatin1String("json") && text.startsWith("[[")))
        return Format::Pet;
    if (text.startsWith('{') || text.startsWith('['))
        return recogniseJson(path);
    // Any other .json file goes to our own strict reader, whose message says
    // exactly where and why the file is no export of ours.
    if (suffix == QLatin1String("json"))
        return Format::Scrivel;
    *error = unknownFormat(path);
    return Format::Unknown;
}

QString SkipReason(Skip s)
{
    switch (s) {
    case Skip::Encrypted: return Msg("암호화됨");
    case Skip::Attachment: return Msg("첨부 파일");
    case Skip::Empty: return Msg("내용 없음");
    case Skip::NotANote: return Msg("노트가 아님");
    case Skip::Deleted: return Msg("휴지통");
    case Skip::Hidden: return Msg("숨긴 항목");
    case Skip::Link: return Msg("심볼릭 링크");
    case Skip::Duplicate: return Msg("이미 있는 레코드");
    case Skip::Special: return Msg("특수 파일");
    case Skip::Unreadable: return Msg("읽을 수 없음");
    case Skip::BadName: return Msg("이름이 UTF-8이 아님");
    }
    return QString();
}

void Report::AddSkip(Skip why, const QString &where)
{
    ++skipped[why];
    if (skippedWhere.size() < ListedItems)
        skippedWhere << Msg("%1 (%2)").arg(where, SkipReason(why));
}

void Report::AddWarning(const QString &text)
{
    ++warningCount;
    if (warnings.size() < ListedWarnings)
        warnings << text;
}

namespace {

// The title a note's first line gives (as the editor's button takes it),
// looked for line by line from the start: a long note is not split whole.
QString firstLineTitle(QStringView body)
{
    for (qsizetype at = 0; at < body.size();) {
        qsizetype end = at;
        while (end < body.size() && body[end] != u'\n' && body[end] != u'\r')
            ++end;
        const QString title = EditorRules::FirstLineTitle({body.sliced(at, end - at).toString()});
        if (!title.isEmpty())
            return title;
        at = end + 1;
    }
    return QString();
}

} // namespace

bool MapItem(const Item &item, const QDateTime &sourceTime, const Options &options, Report *report, Record *out)
{
    // The note's body: one fragment as it is; several, each under a line
    // with its label and language.
    QList<const Fragment *> parts;
    for (const Fragment &f : item.fragments) {
        if (!isBlank(f.text))
            parts << &f;
    }
    // One fragment is used as it is (a view, no copy).
    QString joined;
    QStringView body;
    if (parts.size() == 1) {
        body = withoutTrailingBreaks(parts.front()->text);
    } else {
        for (int i = 0; i < parts.size(); ++i) {
            const Fragment &f = *parts[i];
            QString head = singleLine(f.label);
            if (head.isEmpty())
                head = Msg("조각 %1").arg(i + 1);
            if (!f.language.isEmpty())
                head += QStringLiteral(" (") + f.language + u')';
            if (i)
                joined += QStringLiteral("\n\n");
            joined += QStringLiteral("--- ") + head + QStringLiteral(" ---\n");
            joined += withoutTrailingBreaks(f.text);
        }
        body = joined;
    }
    if (parts.isEmpty()) {
        report->AddSkip(Skip::Empty, item.where);
        return false;
    }

    QString title = singleLine(item.title);
    if (title.isEmpty())
        title = firstLineTitle(body);
    if (title.isEmpty()) {
        report->AddSkip(Skip::Empty, item.where);
        return false;
    }

    QStringList head; // lines that open the note
    if (TextRules::Cp949Length(title) > RecordRules::TitleMaxBytes) {
        head << title;
        ++report->titlesCut;
        if (report->cutTitles.size() < ListedItems)
            report->cutTitles << title;
        title = TextRules::Trim(TextRules::Cp949Prefix(title, RecordRules::TitleMaxBytes));
    }

    QStringList summaryWords;
    if (const QString d = singleLine(item.description); !d.isEmpty())
        summaryWords << d;
    for (const QString &tag : item.tags) {
        QString t = singleLine(tag);
        t.replace(u' ', u'_');
        if (!t.isEmpty())
            summaryWords << u'#' + t;
    }
    QString summary = summaryWords.join(u' ');
    if (TextRules::Cp949Length(summary) > RecordRules::SummaryMaxBytes) {
        const QString kept = TextRules::Cp949Prefix(summary, RecordRules::SummaryMaxBytes);
        head << TextRules::Trim(summary.mid(kept.size()));
        summary = TextRules::Trim(kept);
        ++report->summaryMoved;
    }

    QString url = singleLine(item.url);
    if (TextRules::Cp949Length(url) > RecordRules::URLMaxBytes) {
        head << url;
        url.clear();
        ++report->urlMoved;
    }

    // The note is put together once, in a text of its final size.
    QString tail;
    if (!item.extra.isEmpty()) {
        tail = QStringLiteral("\n\n----");
        for (const auto &[key, value] : item.extra) {
            tail += u'\n' + key + QStringLiteral(": ") + singleLine(value);
            ++report->extraKeys[key];
        }
    }
    // With CR LF line ends made on the way: the note is written once.
    const QString opening = head.isEmpty() ? QString() : head.join(u'\n') + QStringLiteral("\n\n");
    QString note;
    qsizetype size = 0;
    for (QStringView piece : {QStringView(opening), body, QStringView(tail)})
        size += piece.size() + piece.count(u'\n') + piece.count(u'\r');
    note.reserve(size);
    EditorRules::AppendNoteText(note, opening);
    EditorRules::AppendNoteText(note, body);
    EditorRules::AppendNoteText(note, tail);
    if (parts.size() > 1) {
        ++report->joinedRecords;
        report->joinedFragments += int(parts.size());
    }

    // The class from the first fragment's language (or the item's).
    QString id = item.fragments.isEmpty() ? QString() : item.fragments.front().language;
    if (id.isEmpty())
        id = item.languageId;
    const Languages::Class cls = Languages::ForId(id);
    if (!id.isEmpty() && !cls.known)
        report->AddWarning(Msg("%1: 알 수 없는 언어 %2").arg(item.where, id));
    const int otherRow = Vocabulary::LangRadioForValue(Msg("기타"));
    QString lang = cls.row > 0 && cls.row != otherRow ? Vocabulary::LangValue(cls.row) : options.lang;
    if (lang.isEmpty())
        lang = Vocabulary::LangValue(otherRow);

    out->rec = 0;
    out->title = title;
    out->summary = summary;
    out->URL = url;
    out->note = std::move(note);
    out->lang = lang;
    out->platform = options.platform;
    out->regday = regdayText(item.created.isValid() ? item.created : sourceTime);
    return true;
}

namespace {

bool resolve(const QString &path, const Options &options, Format *format, QString *why, QString *error)
{
    // Only regular files and folders are sources: a FIFO or a device would
    // be read for ever, whatever format it is named.
    const QFileInfo fi(path);
    if (fi.exists() && !fi.isFile() && !fi.isDir()) {
        *error = Msg("%1: 일반 파일이나 폴더가 아닙니다 (FIFO, 장치 등은 가져오지 않습니다).").arg(path);
        return false;
    }
    *format = options.format == Format::Unknown ? Recognise(path, error, why) : options.format;
    return *format != Format::Unknown;
}

} // namespace

bool Preview(SqliteDb *db, const QString &path, const Options &options, Report *report, QString *error)
{
    Format format;
    Report preview;
    if (!resolve(path, options, &format, &preview.recognisedBy, error))
        return false;
    if (!pass(db, format, path, options, &preview, {}, error))
        return false;
    *report = preview;
    return true;
}

bool Store(SqliteDb &db, const QString &path, const Options &options, Report *report, QString *error)
{
    Format format;
    QString recognisedBy;
    if (!resolve(path, options, &format, &recognisedBy, error))
        return false;
    bool ok = false;
    {
        // Every record or none, and the search index's cache (when there is
        // one) takes them in the same step.
        CollectionWrite write(db, options.index);
        if (!write.Began()) {
            *error = UserText::DatabaseError(db);
            return false;
        }
        Report stored;
        stored.recognisedBy = recognisedBy;
        ok = pass(
            &db, format, path, options, &stored,
            [&](const StoredRow &row, QString *why) {
                if (write.InsertValues(row))
                    return true;
                *why = UserText::DatabaseError(db);
                return false;
            },
            error);
        if (ok && !write.Commit()) {
            *error = UserText::DatabaseError(db);
            ok = false;
        }
        if (ok)
            *report = stored;
    }
    return ok;
}

bool Run(SqliteDb &db, const QString &path, const Options &options, Report *report, QString *error)
{
    // The whole source is read once before anything is written, so a bad
    // source is found without taking the database's write lock.
    Report checked;
    return Preview(nullptr, path, options, &checked, error) && Store(db, path, options, report, error);
}

QString PreviewText(const Report &r, bool dryRun)
{
    QStringList out;
    out << Msg("가져올 곳: %1 (%2)").arg(r.path, FormatName(r.format));
    if (!r.recognisedBy.isEmpty())
        out << Msg("형식을 고른 까닭: %1").arg(r.recognisedBy);
    out << (dryRun ? Msg("추가할 레코드: %1개 (아직 아무것도 쓰지 않았습니다)").arg(r.records)
                   : Msg("추가한 레코드: %1개").arg(r.records));
    if (!r.perLang.empty()) {
        QStringList parts;
        // Row 0: a value that is no language class (only our own JSON,
        // which keeps its values, has such records).
        for (const auto &[row, n] : r.perLang)
            parts << Msg("%1 %2").arg(row > 0 ? Vocabulary::LangLabel(row) : Msg("그 밖의 값")).arg(n);
        out << Msg("언어별: %1").arg(parts.join(QStringLiteral(", ")));
    }
    if (!r.cutTitles.isEmpty()) {
        out << Msg("%1 Byte를 넘어 잘린 제목: %2개 (전체 제목은 내용 첫 줄에 둡니다)")
                   .arg(RecordRules::TitleMaxBytes)
                   .arg(r.titlesCut);
        for (const QString &t : r.cutTitles)
            out << QStringLiteral("  - ") + t;
    }
    if (r.joinedRecords)
        out << Msg("조각을 합친 레코드: %1개 (조각 %2개)").arg(r.joinedRecords).arg(r.joinedFragments);
    if (r.summaryMoved)
        out << Msg("%1 Byte를 넘는 요약의 나머지를 내용 앞에 둔 레코드: %2개")
                   .arg(RecordRules::SummaryMaxBytes)
                   .arg(r.summaryMoved);
    if (r.urlMoved)
        out << Msg("%1 Byte를 넘어 내용 앞에 둔 URL: %2개").arg(RecordRules::URLMaxBytes).arg(r.urlMoved);
    if (!r.extraKeys.empty()) {
        QStringList parts;
        for (const auto &[key, n] : r.extraKeys)
            parts << Msg("%1 %2").arg(key).arg(n);
        out << Msg("필드가 없어 내용 끝(---- 아래)에 둔 정보: %1").arg(parts.join(QStringLiteral(", ")));
    }
    if (r.placeholderItems)
        out << Msg("자리 표시자로 바꾼 매개변수: %1개 (%2개 항목, <이름=기본값> → {{이름:기본값}})")
                   .arg(r.placeholders)
                   .arg(r.placeholderItems);
    if (!r.skipped.empty()) {
        QStringList parts;
        for (const auto &[why, n] : r.skipped)
            parts << Msg("%1 %2").arg(SkipReason(why)).arg(n);
        out << Msg("건너뛴 항목: %1").arg(parts.join(QStringLiteral(", ")));
        for (const QString &w : r.skippedWhere)
            out << QStringLiteral("  - ") + w;
    }
    if (r.warningCount) {
        out << Msg("경고 %1개:").arg(r.warningCount);
        for (const QString &w : r.warnings)
            out << QStringLiteral("  - ") + w;
    }
    if (!r.samples.isEmpty()) {
        out << Msg("저장될 모습 (처음 %1개):").arg(r.samples.size());
        for (int i = 0; i < r.samples.size(); ++i) {
            const Record &s = r.samples[i];
            out << Msg("[%1] 제목: %2").arg(i + 1).arg(s.title);
            out << Msg("    요약: %1").arg(s.summary);
            out << Msg("    언어: %1, 플랫폼: %2, 등록일: %3").arg(s.lang, s.platform, s.regday);
            out << Msg("    출처/URL: %1").arg(s.URL);
            out << Msg("    내용:");
            for (const QString &line : EditorRules::LfText(s.note).split(u'\n'))
                out << QStringLiteral("      ") + line;
        }
    }
    return out.join(u'\n') + u'\n';
}

// ---------------------------------------------------------------------------
// Helpers shared by the readers.

bool StreamOutcome(const JsonStream::Result &r, const QString &stopped, QString *error)
{
    if (r.stopped) {
        *error = stopped;
        return false;
    }
    if (!r.ok) {
        *error = r.error;
        return false;
    }
    return true;
}

bool DecodeUtf8(const QByteArray &bytes, const QString &where, QString *text, QString *error)
{
    const qsizetype bad = TextRules::FirstBadUtf8(bytes);
    if (bad < bytes.size()) {
        *error = Msg("%1: UTF-8 텍스트가 아닙니다 (위치 %2)").arg(where).arg(bad);
        return false;
    }
    *text = QString::fromUtf8(bytes);
    if (text->startsWith(QChar(0xFEFF)))
        text->remove(0, 1);
    return true;
}

QString RepairedUtf8(QByteArrayView bytes)
{
    QString out;
    out.reserve(bytes.size());
    for (;;) {
        const qsizetype bad = TextRules::FirstBadUtf8(bytes);
        out += QString::fromUtf8(bytes.first(bad));
        if (bad == bytes.size())
            return out;
        // An encoded surrogate (ED A0..BF 80..BF) was one character; any
        // other byte that starts no sequence is one.
        qsizetype skip = 1;
        if (bytes.size() - bad >= 3 && uchar(bytes[bad]) == 0xED && (uchar(bytes[bad + 1]) & 0xE0) == 0xA0 &&
            (uchar(bytes[bad + 2]) & 0xC0) == 0x80)
            skip = 3;
        out += QChar(QChar::ReplacementCharacter);
        bytes = bytes.sliced(bad + skip);
    }
}

QString Repairs::Cell(const SqliteStatement &st, int column, const char *table, const char *name, const char *keyName,
                      qint64 key)
{
    if (st.IsNull(column))
        return QString();
    qsizetype n = 0;
    const char *p = st.RawText(column, &n);
    const QByteArrayView bytes(p, n);
    if (TextRules::IsUtf8(bytes))
        return QString::fromUtf8(bytes);
    Add(1,
        Msg("%1.%2 (%3 %4)")
            .arg(QString::fromLatin1(table), QString::fromLatin1(name), QString::fromUtf8(keyName))
            .arg(key));
    return RepairedUtf8(bytes);
}

void Repairs::Warn(Report *report, const QString &path) const
{
    if (count)
        report->AddWarning(
            Msg("%1: UTF-8 텍스트가 아닌 값 %2개의 잘못된 바이트를 U+FFFD(\uFFFD)로 바꿨습니다 (처음: %3)")
                .arg(path)
                .arg(count)
                .arg(first));
}

// The last moment a registration time can hold: 9999-12-31 23:59:59 UTC
// (a later one would be written with five digits of year).
constexpr qint64 LastMs = 253402300799999;

QDateTime FromEpochMs(qint64 ms)
{
    return ms > 0 && ms <= LastMs ? QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()) : QDateTime();
}

QDateTime FromEpochSeconds(double s)
{
    return s > 0 && s * 1000 <= double(LastMs) ? QDateTime::fromMSecsSinceEpoch(qint64(s * 1000), QTimeZone::utc())
                                               : QDateTime();
}

QDateTime FromIsoText(const QString &text)
{
    const QString t = text.trimmed();
    QDateTime d = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!d.isValid())
        d = QDateTime::fromString(t, Qt::ISODate);
    if (!d.isValid()) {
        const QDate day = QDate::fromString(t, Qt::ISODate);
        if (day.isValid())
            d = day.startOfDay();
    }
    if (!d.isValid())
        d = QDateTime::fromString(t, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return d;
}

namespace {

// Names in dir that are not UTF-8, read from the folder itself: Qt's
// listing leaves them out without a word, and a name decoded with
// replacement characters names no file, so they are named as skipped
// (with U+FFFD for the bad bytes) and never opened.
void skipBadNames(const QString &dir, Report *report)
{
    DIR *d = ::opendir(QFile::encodeName(dir).constData());
    if (!d)
        return; // the listing below says nothing either: nothing to name
    QStringList bad;
    while (const dirent *e = ::readdir(d)) {
        const QByteArrayView name(e->d_name);
        if (!TextRules::IsUtf8(name))
            bad << QDir(dir).filePath(RepairedUtf8(name));
    }
    ::closedir(d);
    bad.sort();
    for (const QString &path : std::as_const(bad))
        report->AddSkip(Skip::BadName, path);
}

bool walk(const QString &dir, const ReadContext &c, const std::function<bool(const QString &)> &visit, QString *error)
{
    skipBadNames(dir, c.report);
    const QFileInfoList entries = QDir(dir).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name | QDir::DirsLast);
    for (const QFileInfo &fi : entries) {
        const QString path = fi.filePath();
        if (!fi.exists() && !fi.isSymLink()) {
            // A name that is not UTF-8 reads back as another name (with
            // replacement characters), which names no file.
            c.report->AddSkip(Skip::BadName, path);
            continue;
        }
        if (fi.isSymLink()) {
            // Links are not followed; one that loops back is a broken source.
            struct stat st;
            if (::stat(QFile::encodeName(path).constData(), &st) != 0 && errno == ELOOP) {
                *error = Msg("%1: 심볼릭 링크가 자기 자신으로 돌아갑니다 (순환 링크).").arg(path);
                return false;
            }
            c.report->AddSkip(Skip::Link, path);
            continue;
        }
        if (fi.fileName().startsWith(u'.')) {
            c.report->AddSkip(Skip::Hidden, path);
            continue;
        }
        if (fi.isDir()) {
            // A folder that cannot be read is skipped and named, as a file
            // that cannot be read is.
            if (!fi.isReadable() || !fi.isExecutable()) {
                c.report->AddSkip(Skip::Unreadable, path);
                continue;
            }
            if (!walk(path, c, visit, error))
                return false;
        } else if (fi.isFile()) {
            if (!fi.isReadable()) {
                c.report->AddSkip(Skip::Unreadable, path);
                continue;
            }
            if (!visit(path))
                return false;
        } else {
            // A FIFO, a device, a socket: never opened.
            c.report->AddSkip(Skip::Special, path);
        }
    }
    return true;
}

} // namespace

bool WalkFolder(const QString &root, const ReadContext &c, const std::function<bool(const QString &)> &visit,
                QString *error)
{
    if (!QFileInfo(root).isDir()) {
        *error = Msg("%1: 폴더가 아닙니다.").arg(root);
        return false;
    }
    return walk(root, c, visit, error);
}

} // namespace Import
