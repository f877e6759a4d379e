// The importers over generated sources of every format, each beside the bare
// parse of the same file by the engine under it, in the same run:
//   ours   the preview (the source read and every item mapped to a record,
//          nothing written), as `import --dry-run` makes it;
//   bare   the file only parsed: rapidjson with a handler that keeps
//          nothing, toml++ on the whole file, SQLite stepping every row,
//          libarchive reading every member, QXmlStreamReader reading every
//          token, every file of a folder read.
// Two shapes per format: "many" (N small records) and "big" (one record of
// B MB among a few small ones). Each measurement runs in a process of its
// own, so its peak memory is its own: wall milliseconds and the peak
// resident memory above the process's own before the reading (VmHWM minus
// VmRSS). The target is a peak of at most 3 x the largest record plus a
// fixed amount; the last column is the peak over the largest record.
//
//   bench_importers [--records N] [--big MB]   (defaults: 20000, 32)
#include "BenchUtil.h"
#include "importers/Import.h"
#include "store/Sqlite.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <archive.h>
#include <archive_entry.h>
#include <rapidjson/filereadstream.h>
#include <rapidjson/reader.h>
#include <sqlite3.h>
#include <toml++/toml.h>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

// Each name is passed to the child as its format and matched by name in make() and bare(); a name
// that make() does not know gives an empty path, and main then stops with 1.
const char *const Formats[] = {"masscode-json", "masscode-db",    "snippetslab",    "joplin-jex",
                               "markdown",      "cherrytree-ctd", "cherrytree-ctb", "pet"};

// A record's text: lines of plain ASCII that need no escaping anywhere.
QByteArray body(qint64 bytes, int seed)
{
    // Only the seed changes from line to line. For seed 7 the line is "echo record 7 line of text
    // for the importer bench\n", 50 bytes, so a 400-byte small record is exactly eight such lines.
    QByteArray line = "echo record " + QByteArray::number(seed) + " line of text for the importer bench\n";
    QByteArray out;
    // The loop below can overshoot by at most one line before the truncate, so this reservation
    // avoids any regrowth.
    out.reserve(bytes + line.size());
    // Whole lines are appended until there are at least bytes. With seed 12345 (54-byte lines),
    // 400 bytes takes eight lines (432 bytes), and the truncate cuts the last one mid-line, so a
    // text may end without a newline.
    while (out.size() < bytes)
        out += line;
    // The result is exactly bytes long. A request for 0 bytes gives an empty text.
    out.truncate(bytes);
    return out;
}

// main builds two of these: {records, 0, 400} for "many" and {8, bigMB MiB, 400} for "big".
struct Shape {
    int records;  // small records
    qint64 big;   // bytes of the one big record, 0 for none
    qint64 small; // bytes of a small record
};

// Calls record(i, text) for every record of the shape.
void eachRecord(const Shape &s, const std::function<void(int, const QByteArray &)> &record)
{
    // Small records get the indices 0 to records-1 and the big one gets records. Every index in a
    // shape is therefore distinct, which matters because the generators use it in names, ids and
    // file names.
    for (int i = 0; i < s.records; ++i)
        record(i, body(s.small, i));
    if (s.big)
        record(s.records, body(s.big, s.records));
}

// Only newlines are escaped, which is enough because body() makes plain ASCII lines with no quote
// or backslash.
QByteArray jsonText(const QByteArray &t)
{
    QByteArray out = t;
    out.replace("\n", "\\n");
    return '"' + out + '"';
}

// Success means the file opened and no error was recorded on it after fill ran. The writes inside
// fill are not checked one by one; their failures show up in the device's error state.
bool writeAll(const QString &path, const std::function<void(QFile &)> &fill)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    fill(f);
    return f.error() == QFileDevice::NoError;
}

// The schema string may hold several statements, which sqlite3_exec runs in turn. Each record then
// binds 1 to a 1-based id, 2 to "record i" and, when columns > 2, 3 to its text. Both callers pass
// 3.
bool sqlite(const QString &path, const QString &schema, const char *insert, const Shape &s, int columns)
{
    SqliteDb db;
    if (!db.Open(path, SqliteDb::Mode::ReadWriteCreate, 0))
        return false;
    if (sqlite3_exec(db.Handle(), schema.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
        return false;
    // Every insert goes into one transaction, so the rows are committed together rather than once
    // per row.
    db.Exec(QStringLiteral("BEGIN"));
    SqliteStatement ins(db, QString::fromLatin1(insert));
    eachRecord(s, [&](int i, const QByteArray &text) {
        // Ids are 1-based: record 0 is stored under id 1.
        ins.BindInt64(1, i + 1);
        ins.BindText(2, QStringLiteral("record %1").arg(i));
        if (columns > 2)
            ins.BindBytes(3, text);
        // Next executes the insert; Reset then readies the same prepared statement for the next
        // record's bindings.
        ins.Next();
        ins.Reset();
    });
    return db.Exec(QStringLiteral("COMMIT"));
}

// Makes the source of a format and shape in dir; its path, empty on failure.
QString make(const QString &format, const Shape &s, const QString &dir)
{
    // The JSON is one object with empty folders and tags and a snippets array. Each snippet holds
    // one content item carrying the text, with createdAt in milliseconds.
    if (format == QLatin1String("masscode-json")) {
        const QString path = dir + QStringLiteral("/db.json");
        return writeAll(path,
                        [&](QFile &f) {
                            f.write("{\"folders\": [], \"tags\": [], \"snippets\": [\n");
                            eachRecord(s, [&](int i, const QByteArray &text) {
                                // A comma goes before every item but the first, so the array never
                                // has a trailing comma.
                                f.write((i ? ",\n" : "") + QByteArray("{\"name\": \"record ") + QByteArray::number(i) +
                                        "\", \"createdAt\": 1700000000000, \"content\": [{\"label\": \"f\", "
                                        "\"language\": \"sh\", \"value\": " +
                                        jsonText(text) + "}]}");
                            });
                            f.write("]}\n");
                        })
            ? path
            : QString();
    }
    // The layout is like massCode's, but the snippets sit under contents and each one's text is a
    // fragment's content.
    if (format == QLatin1String("snippetslab")) {
        const QString path = dir + QStringLiteral("/snippetslab.json");
        return writeAll(path,
                        [&](QFile &f) {
                            f.write("{\"contents\": {\"snippets\": [\n");
                            eachRecord(s, [&](int i, const QByteArray &text) {
                                f.write((i ? ",\n" : "") + QByteArray("{\"title\": \"record ") + QByteArray::number(i) +
                                        "\", \"fragments\": [{\"title\": \"f\", \"language\": \"sh\", \"content\": " +
                                        jsonText(text) + "}]}");
                            });
                            f.write("]}}\n");
                        })
            ? path
            : QString();
    }
    // This is a TOML array of tables. The command is a multi-line literal string between '''
    // marks, so the text needs no escaping as long as it holds no three quotes, which body() never
    // makes.
    if (format == QLatin1String("pet")) {
        const QString path = dir + QStringLiteral("/snippet.toml");
        return writeAll(path,
                        [&](QFile &f) {
                            eachRecord(s, [&](int i, const QByteArray &text) {
                                f.write("[[snippets]]\n  description = \"record " + QByteArray::number(i) +
                                        "\"\n  command = '''\n" + text + "'''\n  tag = [\"bench\"]\n");
                            });
                        })
            ? path
            : QString();
    }
    // The text goes raw inside rich_text, which stays well-formed XML because body() writes no '<'
    // or '&'.
    if (format == QLatin1String("cherrytree-ctd")) {
        const QString path = dir + QStringLiteral("/notes.ctd");
        return writeAll(path,
                        [&](QFile &f) {
                            f.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<cherrytree>\n");
                            eachRecord(s, [&](int i, const QByteArray &text) {
                                f.write("<node name=\"record " + QByteArray::number(i) +
                                        "\" prog_lang=\"sh\" ts_creation=\"1700000000.0\"><rich_text>" + text +
                                        "</rich_text></node>\n");
                            });
                            f.write("</cherrytree>\n");
                        })
            ? path
            : QString();
    }
    // The source is a folder with one file per record, each with front matter giving title and
    // tags. The returned path is the folder itself; sizeOf sums its files.
    if (format == QLatin1String("markdown")) {
        const QString path = dir + QStringLiteral("/notes");
        QDir().mkpath(path);
        bool ok = true;
        eachRecord(s, [&](int i, const QByteArray &text) {
            // Once one file fails, ok stays false and the && skips writing the remaining files.
            ok = ok && writeAll(path + QStringLiteral("/record%1.md").arg(i), [&](QFile &f) {
                     f.write("---\ntitle: record " + QByteArray::number(i) + "\ntags: [bench]\n---\n" + text);
                 });
        });
        return ok ? path : QString();
    }
    // The source is a tar (restricted pax) holding one .md item per record: a title line, the
    // text, then metadata lines. The id is index+1 in hex, left-padded to 32 characters, so record
    // 26 becomes 30 zeros followed by "1b".
    if (format == QLatin1String("joplin-jex")) {
        const QString path = dir + QStringLiteral("/notes.jex");
        std::unique_ptr<archive, int (*)(archive *)> a(archive_write_new(), archive_write_free);
        archive_write_set_format_pax_restricted(a.get());
        if (archive_write_open_filename(a.get(), QFile::encodeName(path).constData()) != ARCHIVE_OK)
            return QString();
        bool ok = true;
        eachRecord(s, [&](int i, const QByteArray &text) {
            const QByteArray id = QByteArray::number(i + 1, 16).rightJustified(32, '0');
            const QByteArray item = "record " + QByteArray::number(i) + "\n\n" + text + "\n\nid: " + id +
                "\nparent_id: \ncreated_time: 2023-11-14T22:13:20.000Z\ntype_: 1";
            std::unique_ptr<archive_entry, void (*)(archive_entry *)> e(archive_entry_new(), archive_entry_free);
            archive_entry_set_pathname(e.get(), (id + ".md").constData());
            archive_entry_set_filetype(e.get(), AE_IFREG);
            archive_entry_set_perm(e.get(), 0644);
            archive_entry_set_size(e.get(), item.size());
            // archive_write_data returns the number of bytes written, so a short write counts as
            // failure. After the first failure, no further headers or data are written.
            ok = ok && archive_write_header(a.get(), e.get()) == ARCHIVE_OK &&
                archive_write_data(a.get(), item.constData(), size_t(item.size())) == item.size();
        });
        // The close runs before ok is tested, so the archive is finished even when a record
        // failed.
        return archive_write_close(a.get()) == ARCHIVE_OK && ok ? path : QString();
    }
    // The insert puts each text in description. The temporary trigger copies it into
    // snippet_contents under the same id and then blanks description, so the text ends up stored
    // once, as the snippet's only content. Being TEMP, the trigger lives only on this connection
    // and is not saved in the file.
    if (format == QLatin1String("masscode-db")) {
        return sqlite(dir + QStringLiteral("/massCode.db"),
                      QStringLiteral("CREATE TABLE folders (id INTEGER PRIMARY KEY, name TEXT, parentId INTEGER);"
                                     "CREATE TABLE snippets (id INTEGER PRIMARY KEY, name TEXT, description TEXT, "
                                     "folderId INTEGER, isDeleted INTEGER, isFavorites INTEGER, createdAt INTEGER, "
                                     "updatedAt INTEGER);"
                                     "CREATE TABLE snippet_contents (id INTEGER PRIMARY KEY, snippetId INTEGER, "
                                     "label TEXT, value TEXT, language TEXT);"
                                     "CREATE TABLE tags (id INTEGER PRIMARY KEY, name TEXT);"
                                     "CREATE TABLE snippet_tags (snippetId INTEGER, tagId INTEGER);"
                                     "CREATE INDEX contents_of ON snippet_contents(snippetId);"
                                     "CREATE TEMP TRIGGER fill AFTER INSERT ON snippets BEGIN INSERT INTO "
                                     "snippet_contents VALUES (NEW.id, NEW.id, 'f', NEW.description, 'sh'); "
                                     "UPDATE snippets SET description='' WHERE id=NEW.id; END"),
                      "INSERT INTO snippets VALUES (?1, ?2, ?3, NULL, 0, 0, 1700000000000, 1700000000000)", s, 3)
            ? dir + QStringLiteral("/massCode.db")
            : QString();
    }
    // Here the trigger gives each node a children row with father 0 and its own id as sequence,
    // and codebox stays empty.
    if (format == QLatin1String("cherrytree-ctb")) {
        return sqlite(dir + QStringLiteral("/notes.ctb"),
                      QStringLiteral("CREATE TABLE node (node_id INTEGER UNIQUE, name TEXT, txt TEXT, syntax TEXT, "
                                     "tags TEXT, is_richtxt INTEGER, ts_creation REAL);"
                                     "CREATE TABLE codebox (node_id INTEGER, offset INTEGER, txt TEXT, syntax TEXT);"
                                     "CREATE TABLE children (node_id INTEGER UNIQUE, father_id INTEGER, "
                                     "sequence INTEGER);"
                                     "CREATE TEMP TRIGGER link AFTER INSERT ON node BEGIN INSERT INTO children "
                                     "VALUES (NEW.node_id, 0, NEW.node_id); END"),
                      "INSERT INTO node VALUES (?1, ?2, ?3, 'sh', '', 0, 1700000000.0)", s, 3)
            ? dir + QStringLiteral("/notes.ctb")
            : QString();
    }
    // An unknown format name yields an empty path, which main reports as a source that could not
    // be made.
    return QString();
}

// ---------------------------------------------------------------------------
// The measured readings, in the child process.

struct NullHandler : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, NullHandler> {};

// The input is read through a 64 KiB buffer with the iterative (non-recursive) parser, and
// encoding is validated. The handler keeps nothing, so memory stays near the buffer size however
// big the file is.
bool bareJson(const QString &path)
{
    FILE *f = std::fopen(QFile::encodeName(path).constData(), "rb");
    if (!f)
        return false;
    std::vector<char> buffer(1 << 16);
    rapidjson::FileReadStream in(f, buffer.data(), buffer.size());
    NullHandler h;
    rapidjson::Reader reader;
    const bool ok =
        !reader.Parse<rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag>(in, h).IsError();
    std::fclose(f);
    return ok;
}

// tables is a null-terminated list.
bool bareSqlite(const QString &path, const char *const *tables)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return false;
    qint64 bytes = 0;
    for (; *tables; ++tables) {
        sqlite3_stmt *st = nullptr;
        // If a table cannot be prepared, st stays null, its loop is skipped and finalizing null
        // does nothing.
        sqlite3_prepare_v2(db, (QByteArray("SELECT * FROM ") + *tables).constData(), -1, &st, nullptr);
        while (st && sqlite3_step(st) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                // The value is fetched as text so that every column is read and converted before
                // its byte count is added.
                sqlite3_column_text(st, c);
                bytes += sqlite3_column_bytes(st, c);
            }
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    // A database whose columns held no bytes at all counts as a failure.
    return bytes > 0;
}

// Only tar is enabled. Every member's data is drained in 16 KiB chunks, and the result is true
// once the archive opens, whatever the later reads return.
bool bareTar(const QString &path)
{
    std::unique_ptr<archive, int (*)(archive *)> a(archive_read_new(), archive_read_free);
    archive_read_support_format_tar(a.get());
    if (archive_read_open_filename(a.get(), QFile::encodeName(path).constData(), 1 << 16) != ARCHIVE_OK)
        return false;
    archive_entry *e = nullptr;
    char buffer[1 << 14];
    while (archive_read_next_header(a.get(), &e) == ARCHIVE_OK) {
        while (archive_read_data(a.get(), buffer, sizeof buffer) > 0) {}
    }
    return true;
}

bool bare(const QString &format, const QString &path)
{
    // "masscode-json" is caught by its "json" ending; snippetslab is JSON too, but its name has no
    // such ending.
    if (format.endsWith(QLatin1String("json")) || format == QLatin1String("snippetslab"))
        return bareJson(path);
    if (format == QLatin1String("pet")) {
        try {
            // toml++ reports a bad file by throwing parse_error, and an empty table counts as
            // failure.
            return !toml::parse_file(QFile::encodeName(path).toStdString()).empty();
        } catch (const toml::parse_error &) {
            return false;
        }
    }
    if (format == QLatin1String("masscode-db")) {
        static const char *const tables[] = {"folders", "snippets",     "snippet_contents",
                                             "tags",    "snippet_tags", nullptr};
        return bareSqlite(path, tables);
    }
    if (format == QLatin1String("cherrytree-ctb")) {
        static const char *const tables[] = {"node", "children", "codebox", nullptr};
        return bareSqlite(path, tables);
    }
    if (format == QLatin1String("joplin-jex"))
        return bareTar(path);
    if (format == QLatin1String("cherrytree-ctd")) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        QXmlStreamReader x(&f);
        // Every token is read, and an XML error stops the loop early.
        while (!x.atEnd())
            x.readNext();
        return !x.hasError();
    }
    if (format == QLatin1String("markdown")) {
        // Only the folder's direct files are read, each one whole.
        for (const QFileInfo &fi : QDir(path).entryInfoList(QDir::Files)) {
            QFile f(fi.filePath());
            if (!f.open(QIODevice::ReadOnly) || f.readAll().isNull())
                return false;
        }
        return true;
    }
    return false;
}

// This runs in its own process for one reading. It prints "milliseconds kilobytes" on one line and
// exits with 0 on success.
int child(const QString &what, const QString &format, const QString &path)
{
    // VmRSS is taken first, so the figure reported is the peak above what the process already held
    // before reading.
    const long before = BenchUtil::ProcStatusKB("VmRSS");
    // The peak so far is forgotten: VmHWM restarts from the current size.
    if (QFile clear(QStringLiteral("/proc/self/clear_refs")); clear.open(QIODevice::WriteOnly))
        clear.write("5");
    const double start = BenchUtil::MonotonicMs();
    // Only the reading itself is timed and measured, not process start-up.
    bool ok = false;
    if (what == QLatin1String("ours")) {
        Import::Options o;
        o.dryRun = true;
        o.platform = QStringLiteral("Linux");
        Import::Report report;
        QString error;
        // dryRun keeps the preview from writing anything, matching `import --dry-run`.
        ok = Import::Preview(nullptr, path, o, &report, &error);
        if (!ok)
            std::fprintf(stderr, "%s\n", qPrintable(error));
    } else {
        ok = bare(format, path);
    }
    const double ms = BenchUtil::MonotonicMs() - start;
    const long peak = BenchUtil::ProcStatusKB("VmHWM");
    // The peak is VmHWM after the reading minus VmRSS before it, both in kB.
    std::printf("%.0f %ld\n", ms, peak - before);
    return ok ? 0 : 1;
}

// Runs one measurement in a child; false when it fails.
bool measure(const QString &what, const QString &format, const QString &path, double *ms, double *peakMB)
{
    // The same executable is started with --child, what, format and path.
    QProcess p;
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), what, format, path});
    // The wait has no timeout. A crash, a kill or a non-zero exit each count as failure, and the
    // child's stderr is shown.
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "%s %s failed: %s\n", qPrintable(what), qPrintable(format),
                     p.readAllStandardError().constData());
        return false;
    }
    // An output of "812 40960" gives 812 ms and 40.0 MB. A missing field reads as 0.
    const QList<QByteArray> parts = p.readAllStandardOutput().trimmed().split(' ');
    *ms = parts.value(0).toDouble();
    *peakMB = parts.value(1).toDouble() / 1024;
    return true;
}

// A file gives its own size; a folder (the markdown source) gives the sum of its direct files.
qint64 sizeOf(const QString &path)
{
    const QFileInfo fi(path);
    if (!fi.isDir())
        return fi.size();
    qint64 total = 0;
    for (const QFileInfo &f : QDir(path).entryInfoList(QDir::Files))
        total += f.size();
    return total;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Child mode needs exactly four arguments after the program name.
    if (args.size() == 5 && args[1] == QLatin1String("--child"))
        return child(args[2], args[3], args[4]);
    int records = 20000;
    int bigMB = 32;
    // Options are read in pairs, so a lone last argument and unknown options are ignored, and a
    // value that is not a number reads as 0.
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--records"))
            records = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--big"))
            bigMB = args[i + 1].toInt();
    }
    BenchUtil::PrintMachine();
    BenchUtil::PrintLoad("before");
    std::printf("%-15s %-5s %9s %10s | %8s %9s | %8s %9s | %11s\n", "format", "shape", "source MB", "largest MB",
                "ours ms", "ours MB", "bare ms", "bare MB", "ours/largest");
    // "many" is records texts of 400 bytes each. "big" is 8 such texts plus one of bigMB MiB; the
    // default 32 << 20 is 33554432 bytes.
    const Shape shapes[] = {{records, 0, 400}, {8, qint64(bigMB) << 20, 400}};
    const char *const shapeNames[] = {"many", "big"};
    for (const char *f : Formats) {
        const QString format = QString::fromLatin1(f);
        for (int k = 0; k < 2; ++k) {
            // Each format and shape gets a fresh directory, which is removed with its source at
            // the end of the iteration.
            QTemporaryDir dir;
            const QString path = make(format, shapes[k], dir.path());
            if (path.isEmpty()) {
                std::fprintf(stderr, "%s: the source could not be made\n", f);
                return 1;
            }
            // The size is in MiB: a 400-byte record is about 0.0004, which prints as 0.000, and
            // the default big record is 32.
            const double largest = double(shapes[k].big ? shapes[k].big : shapes[k].small) / (1 << 20);
            double oursMs = 0, oursMB = 0, bareMs = 0, bareMB = 0;
            // "ours" runs before "bare", each in a process of its own, and the first failure ends
            // the run with 1.
            if (!measure(QStringLiteral("ours"), format, path, &oursMs, &oursMB) ||
                !measure(QStringLiteral("bare"), format, path, &bareMs, &bareMB))
                return 1;
            // The ratio means something only where one record dwarfs the fixed part.
            const QByteArray ratio = shapes[k].big ? QByteArray::number(oursMB / largest, 'f', 1) : "-";
            // The source size is that of the file, or of the folder's files for markdown.
            std::printf("%-15s %-5s %9.1f %10.3f | %8.0f %9.1f | %8.0f %9.1f | %11s\n", f, shapeNames[k],
                        double(sizeOf(path)) / (1 << 20), largest, oursMs, oursMB, bareMs, bareMB, ratio.constData());
            // Each row is flushed as soon as it is known, so rows appear while later ones are
            // still measuring.
            std::fflush(stdout);
        }
    }
    // The load is printed again to set beside the one taken before the runs.
    BenchUtil::PrintLoad("after");
    return 0;
}
