// Importers from other tools: every source shape mapped to the records the
// window could have saved, bad sources that add nothing and say where, the
// mapping's cuts and moves, duplicates, and the preview's text.
#include "importers/Import.h"
#include "store/EditorRules.h"
#include "store/Sqlite.h"
#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <ctime>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

// Registration times are written in local time: the tests run in UTC, set
// before Qt reads the zone.
static const bool inUtc = [] {
    qputenv("TZ", "UTC");
    tzset();
    return true;
}();

namespace {

const QString Data = QStringLiteral(SCRIVEL_TEST_DATA "/import");
// Every copied fixture file carries this time, the fallback registration time.
const QDateTime FileTime(QDate(2021, 2, 3), QTime(4, 5, 6), QTimeZone::utc());

void setTimes(const QString &path)
{
    QFile f(path);
    if (f.open(QIODevice::ReadWrite))
        f.setFileTime(FileTime, QFileDevice::FileModificationTime);
}

// Runs a script of several statements.
bool execScript(SqliteDb &db, const QString &sql)
{
    return sqlite3_exec(db.Handle(), sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

// A copy of a fixture under dir: a folder copied whole; a ".sql" script run
// into a fresh SQLite file named target.
QString copyFixture(const QString &source, const QString &dir, const QString &target = QString())
{
    const QString from = Data + u'/' + source;
    const QString to = dir + u'/' + (target.isEmpty() ? QFileInfo(source).fileName() : target);
    if (source.endsWith(QLatin1String(".sql"))) {
        QFile script(from);
        if (!script.open(QIODevice::ReadOnly))
            return QString();
        SqliteDb db;
        if (!db.Open(to, SqliteDb::Mode::ReadWriteCreate, 0) || !execScript(db, QString::fromUtf8(script.readAll())))
            return QString();
    } else if (QFileInfo(from).isDir()) {
        QDirIterator it(from, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            const QString copy = to + u'/' + QDir(from).relativeFilePath(file);
            QDir().mkpath(QFileInfo(copy).path());
            QFile::copy(file, copy);
            setTimes(copy);
        }
    } else {
        QFile::copy(from, to);
    }
    setTimes(to);
    return to;
}

QString orEmpty(const SqliteStatement &st, int c)
{
    return st.IsNull(c) ? QString() : st.Text(c);
}

// Every stored record as text: its fields one a line, the note last with
// its lines, records separated by "=====".
QString storedRecords(const QString &dbPath)
{
    SqliteDb db;
    if (!db.Open(dbPath, SqliteDb::Mode::ReadOnly, 0))
        return QStringLiteral("(cannot open)");
    SqliteStatement st(db,
                       QStringLiteral("SELECT title, summary, lang, platform, regday, URL, note FROM info "
                                      "ORDER BY rec"));
    QStringList records;
    while (st.Next()) {
        QStringList fields;
        for (int c = 0; c < 6; ++c)
            fields << orEmpty(st, c);
        const QString note = orEmpty(st, 6);
        // The note is stored with CR LF line ends, as the window stores it.
        if (note.contains(u'\n') && note.count(QStringLiteral("\r\n")) != note.count(u'\n'))
            fields << QStringLiteral("(bare LF in the note)");
        fields << EditorRules::LfText(note);
        records << fields.join(u'\n');
    }
    return records.join(QStringLiteral("\n=====\n"));
}

int recordCount(const QString &dbPath)
{
    SqliteDb db;
    if (!db.Open(dbPath, SqliteDb::Mode::ReadOnly, 0))
        return -1;
    SqliteStatement st(db, QStringLiteral("SELECT count(*) FROM info"));
    return st.Next() ? int(st.Int64(0)) : -1;
}

QString skippedText(const Import::Report &r)
{
    QStringList parts;
    for (const auto &[why, n] : r.skipped)
        parts << QStringLiteral("%1 %2").arg(Import::SkipReason(why)).arg(n);
    return parts.join(QStringLiteral(", "));
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    f.close();
    setTimes(path);
}

QByteArray repeated(const char *part, int n)
{
    return QByteArray(part).repeated(n);
}

// A CherryTree .ctb holding the given statements after its tables.
QString makeCtb(const QString &path, const QString &rows)
{
    SqliteDb db;
    if (!db.Open(path, SqliteDb::Mode::ReadWriteCreate, 0) ||
        !execScript(db,
                    QStringLiteral("CREATE TABLE node (node_id INTEGER UNIQUE, name TEXT, txt TEXT, syntax TEXT, "
                                   "tags TEXT, is_richtxt INTEGER, ts_creation REAL);"
                                   "CREATE TABLE codebox (node_id INTEGER, offset INTEGER, txt TEXT, syntax TEXT);"
                                   "CREATE TABLE children (node_id INTEGER UNIQUE, father_id INTEGER, "
                                   "sequence INTEGER);") +
                        rows))
        return QString();
    return path;
}

// A hostile or odd source, made in dir: a name from the table below.
QString makeSource(const QString &kind, const QString &dir)
{
    QDir().mkpath(dir);
    const int deep = 60000; // past any stack a recursive reader has
    const QByteArray nest = repeated("[", deep) + repeated("]", deep);
    const QString json = dir + QStringLiteral("/source.json");
    if (kind == QLatin1String("json nested in snippets")) {
        writeFile(json, "{\"snippets\": [" + nest + "]}");
        return json;
    }
    if (kind == QLatin1String("json nested outside snippets")) {
        writeFile(json, "{\"folders\": [], \"other\": " + nest + ", \"snippets\": []}");
        return json;
    }
    if (kind == QLatin1String("json nested in SnippetsLab")) {
        writeFile(json, "{\"contents\": {\"snippets\": [{\"title\": " + nest + "}]}}");
        return json;
    }
    const QString ctd = dir + QStringLiteral("/notes.ctd");
    if (kind == QLatin1String("ctd rich text nested")) {
        writeFile(ctd,
                  "<?xml version=\"1.0\"?>\n<cherrytree><node name=\"a\"><rich_text>" + repeated("<b>", deep) + "x" +
                      repeated("</b>", deep) + "</rich_text></node></cherrytree>");
        return ctd;
    }
    if (kind == QLatin1String("ctd codebox nested")) {
        writeFile(ctd,
                  "<?xml version=\"1.0\"?>\n<cherrytree><node name=\"a\"><codebox char_offset=\"0\">" +
                      repeated("<b>", deep) + "x" + repeated("</b>", deep) + "</codebox></node></cherrytree>");
        return ctd;
    }
    if (kind == QLatin1String("ctd nodes nested")) {
        writeFile(ctd,
                  "<?xml version=\"1.0\"?>\n<cherrytree>\n" +
                      repeated("<node name=\"n\"><rich_text>t</rich_text>\n", 16000) + repeated("</node>", 16000) +
                      "</cherrytree>");
        return ctd;
    }
    if (kind == QLatin1String("ctb rich text nested")) {
        return makeCtb(dir + QStringLiteral("/notes.ctb"),
                       QStringLiteral("INSERT INTO node VALUES(1, 'a', '<node><rich_text>' || "
                                      "replace(hex(zeroblob(%1)), '00', '<b>') || 'x' || "
                                      "replace(hex(zeroblob(%1)), '00', '</b>') || '</rich_text></node>', "
                                      "'custom-colors', '', 1, 0); INSERT INTO children VALUES(1, 0, 1);")
                           .arg(deep));
    }
    if (kind.startsWith(QLatin1String("massCode "))) {
        // massCode's tables, one of them replaced as named.
        const QString path = dir + QStringLiteral("/massCode.db");
        SqliteDb db;
        QString sql = QStringLiteral(
            "CREATE TABLE folders (id INTEGER PRIMARY KEY, name TEXT, parentId INTEGER);"
            "CREATE TABLE snippets (id INTEGER PRIMARY KEY, name TEXT, description TEXT, folderId INTEGER, "
            "isDeleted INTEGER, isFavorites INTEGER, createdAt INTEGER, updatedAt INTEGER);"
            "CREATE TABLE snippet_contents (id INTEGER PRIMARY KEY, snippetId INTEGER, label TEXT, value TEXT, "
            "language TEXT);"
            "CREATE TABLE tags (id INTEGER PRIMARY KEY, name TEXT);"
            "CREATE TABLE snippet_tags (snippetId INTEGER, tagId INTEGER);"
            "INSERT INTO snippets VALUES (1, 's', '', NULL, 0, 0, 0, 0);"
            "INSERT INTO snippet_contents VALUES (1, 1, 'f', 'body', 'sh');");
        if (kind.endsWith(QLatin1String("recursive view"))) {
            sql.replace(QStringLiteral("CREATE TABLE folders (id INTEGER PRIMARY KEY, name TEXT, parentId INTEGER);"),
                        QStringLiteral("CREATE VIEW folders(id, name, parentId) AS WITH RECURSIVE r(n) AS "
                                       "(SELECT 1 UNION ALL SELECT n+1 FROM r) SELECT n, 'f', n FROM r;"));
        } else if (kind.endsWith(QLatin1String("generated column"))) {
            sql.replace(QStringLiteral("value TEXT, language TEXT)"),
                        QStringLiteral("language TEXT, value TEXT AS (printf('%.*c', 300000000, 'x')))"));
            sql.replace(QStringLiteral("VALUES (1, 1, 'f', 'body', 'sh')"), QStringLiteral("VALUES (1, 1, 'f', 'sh')"));
        }
        return db.Open(path, SqliteDb::Mode::ReadWriteCreate, 0) && execScript(db, sql) ? path : QString();
    }
    if (kind == QLatin1String("ctb links in a loop")) {
        // Node 1 at the top; 2 and 3 each the other's father; 4's father
        // is not there.
        return makeCtb(dir + QStringLiteral("/notes.ctb"),
                       QStringLiteral("INSERT INTO node VALUES(1, 'top', 'a', 'sh', '', 0, 0), (2, 'b', 'b', 'sh', '', "
                                      "0, 0), (3, 'c', 'c', 'sh', '', 0, 0), (4, 'd', 'd', 'sh', '', 0, 0);"
                                      "INSERT INTO children VALUES(1, 0, 1), (2, 3, 1), (3, 2, 1), (4, 9, 1);"));
    }
    if (kind == QLatin1String("jex sparse member")) {
        // A GNU sparse member: one byte stored, 3 GiB claimed.
        QByteArray h(512, '\0');
        auto put = [&](int at, const QByteArray &v) { h.replace(at, v.size(), v); };
        auto octal = [](qint64 v, int width) { return QByteArray::number(v, 8).rightJustified(width - 1, '0') + '\0'; };
        const qint64 claimed = qint64(3) << 30;
        put(0, "0123456789abcdef0123456789abcdef.md");
        put(100, octal(0644, 8));
        put(108, octal(0, 8));
        put(116, octal(0, 8));
        put(124, octal(1, 12));
        put(136, octal(0, 12));
        put(156, "S");
        put(257, QByteArray("ustar  ", 8));
        put(386, octal(claimed - 1, 12));
        put(398, octal(1, 12));
        put(483, octal(claimed, 12));
        put(148, "        ");
        int sum = 0;
        for (char b : h)
            sum += uchar(b);
        put(148, QByteArray::number(sum, 8).rightJustified(6, '0') + QByteArray("\0 ", 2));
        const QString jex = dir + QStringLiteral("/notes.jex");
        writeFile(jex, h + QByteArray(512, 'x') + QByteArray(1024, '\0'));
        return jex;
    }
    if (kind == QLatin1String("yaml alias bomb")) {
        QByteArray yaml = "---\na0: &a0 [x, x, x, x, x, x, x, x]\n";
        for (int i = 1; i < 6; ++i)
            yaml += QByteArray("a%1: &a%1 [*a%0, *a%0, *a%0, *a%0, *a%0, *a%0, *a%0, *a%0]\n")
                        .replace("%1", QByteArray::number(i))
                        .replace("%0", QByteArray::number(i - 1));
        writeFile(dir + QStringLiteral("/notes/bomb.md"), yaml + "---\nbody\n");
        return dir + QStringLiteral("/notes");
    }
    if (kind == QLatin1String("fifo")) {
        const QString fifo = dir + QStringLiteral("/snippet.toml");
        return ::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0 ? fifo : QString();
    }
    if (kind == QLatin1String("joplin link outside")) {
        const QString raw = copyFixture(QStringLiteral("joplin-raw"), dir);
        writeFile(dir + QStringLiteral("/outside.md"),
                  "Outside\n\nnot in the export\n\nid: 55555555555555555555555555555555\ntype_: 1\n");
        if (::symlink("../outside.md",
                      QFile::encodeName(raw + QStringLiteral("/55555555555555555555555555555555.md")).constData()) != 0)
            return QString();
        return raw;
    }
    if (kind == QLatin1String("fifo in notes")) {
        writeFile(dir + QStringLiteral("/notes/a.md"), "# A\n\ntext\n");
        return ::mkfifo(QFile::encodeName(dir + QStringLiteral("/notes/pipe.md")).constData(), 0600) == 0
            ? dir + QStringLiteral("/notes")
            : QString();
    }
    if (kind == QLatin1String("front matter no map")) {
        writeFile(dir + QStringLiteral("/notes/rule.md"), "---\nA paragraph between two rules.\n---\nrest\n");
        return dir + QStringLiteral("/notes");
    }
    if (kind == QLatin1String("snippets not an array")) {
        writeFile(json, "{\"snippets\": {}}");
        return json;
    }
    if (kind == QLatin1String("json array of arrays")) {
        writeFile(json, "[[1, 2]]");
        return json;
    }
    if (kind == QLatin1String("createdAt out of range")) {
        writeFile(json,
                  "{\"snippets\": [{\"name\": \"s\", \"createdAt\": 1e300, "
                  "\"content\": [{\"value\": \"body\"}]}]}");
        return json;
    }
    if (kind == QLatin1String("json key twice")) {
        // A second "snippets" array would be read twice; a second "name" hides the first.
        writeFile(json,
                  "{\"snippets\": [{\"name\": \"a\", \"content\": [{\"value\": \"x\"}]}],\n"
                  " \"snippets\": [{\"name\": \"a\", \"content\": [{\"value\": \"x\"}]}]}");
        return json;
    }
    if (kind == QLatin1String("json key twice in a snippet")) {
        writeFile(json, "{\"contents\": {\"snippets\": [{\"title\": \"a\", \"title\": \"b\"}]}}");
        return json;
    }
    if (kind == QLatin1String("json lone surrogate")) {
        writeFile(json, "{\"snippets\": [{\"name\": \"s\\udc00t\", \"content\": [{\"value\": \"body\"}]}]}");
        return json;
    }
    if (kind == QLatin1String("SQLite cells not UTF-8")) {
        const QString path = dir + QStringLiteral("/massCode.db");
        SqliteDb db;
        return db.Open(path, SqliteDb::Mode::ReadWriteCreate, 0) &&
                execScript(db,
                           QStringLiteral(
                               "CREATE TABLE folders (id INTEGER PRIMARY KEY, name TEXT, parentId INTEGER);"
                               "CREATE TABLE snippets (id INTEGER PRIMARY KEY, name TEXT, description TEXT, "
                               "folderId INTEGER, isDeleted INTEGER, isFavorites INTEGER, createdAt INTEGER, "
                               "updatedAt INTEGER);"
                               "CREATE TABLE snippet_contents (id INTEGER PRIMARY KEY, snippetId INTEGER, label TEXT, "
                               "value TEXT, language TEXT);"
                               "CREATE TABLE tags (id INTEGER PRIMARY KEY, name TEXT);"
                               "CREATE TABLE snippet_tags (snippetId INTEGER, tagId INTEGER);"
                               "INSERT INTO snippets VALUES (1, CAST(X'73EDB08074' AS TEXT), '', NULL, 0, 0, 0, 0);"
                               "INSERT INTO snippet_contents VALUES (1, 1, 'f', CAST(X'62FF79' AS TEXT), 'sh');"))
            ? path
            : QString();
    }
    if (kind == QLatin1String("jex empty file")) {
        writeFile(dir + QStringLiteral("/notes.jex"), QByteArray());
        return dir + QStringLiteral("/notes.jex");
    }
    if (kind == QLatin1String("jex without items")) {
        // A tar that holds nothing but its end: two blocks of zeros.
        writeFile(dir + QStringLiteral("/notes.jex"), QByteArray(1024, '\0'));
        return dir + QStringLiteral("/notes.jex");
    }
    if (kind == QLatin1String("name not UTF-8")) {
        writeFile(dir + QStringLiteral("/notes/a.md"), "# A\n\ntext\n");
        const QByteArray bad = QFile::encodeName(dir) + "/notes/b\xff.md";
        const int fd = ::open(bad.constData(), O_WRONLY | O_CREAT, 0600);
        if (fd < 0)
            return QString();
        ::close(fd);
        return dir + QStringLiteral("/notes");
    }
    if (kind == QLatin1String("sources with a README")) {
        writeFile(dir + QStringLiteral("/repo/README.md"), "# Repo\n");
        writeFile(dir + QStringLiteral("/repo/src/main.c"), "int main(void) { return 0; }\n");
        writeFile(dir + QStringLiteral("/repo/src/util.py"), "print(1)\n");
        writeFile(dir + QStringLiteral("/repo/logo.png"), QByteArray("\x89PNG\0", 5));
        return dir + QStringLiteral("/repo");
    }
    if (kind == QLatin1String("notes with a script")) {
        writeFile(dir + QStringLiteral("/notes/a.md"), "# A\n");
        writeFile(dir + QStringLiteral("/notes/b.txt"), "b\n");
        writeFile(dir + QStringLiteral("/notes/run.sh"), "echo hi\n");
        return dir + QStringLiteral("/notes");
    }
    const QString toml = dir + QStringLiteral("/snippet.toml");
    if (kind == QLatin1String("toml dotted key")) {
        writeFile(toml, "[[snippets]]\ndescription = \"d\"\ncommand = \"c\"\n" + repeated("a.", 30000) + "b = 1\n");
        return toml;
    }
    if (kind == QLatin1String("toml table header")) {
        writeFile(toml, "[[snippets]]\ndescription = \"d\"\ncommand = \"c\"\n[" + repeated("a.", 30000) + "b]\n");
        return toml;
    }
    return QString();
}

Import::Options options()
{
    Import::Options o;
    o.platform = QStringLiteral("Linux");
    return o;
}

} // namespace

class TestImporters : public QObject {
    Q_OBJECT
private slots:
    void sources_data();
    void sources();
    void badInputs_data();
    void badInputs();
    void mapping_data();
    void mapping();
    void duplicates();
    void preview();
    void hostile_data();
    void hostile();
    void sameFolderTwice_data();
    void sameFolderTwice();
    void petParameters_data();
    void petParameters();
};

void TestImporters::sources_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("target"); // the name of the copy; empty: the fixture's
    QTest::addColumn<QString>("format"); // recognised from the content
    QTest::addColumn<QString>("records");
    QTest::addColumn<QString>("skipped");

    QTest::newRow("massCode v3: two fragments, tags, folder, favourite")
        << QStringLiteral("masscode-v3/db.json") << QString() << QStringLiteral("masscode")
        << QStringLiteral(
               u"Quick sort\nIn place, not stable #sort #c\nVC++\nLinux\n2023-11-14 22:13:20\n\n"
               u"--- Fragment 1 (c_cpp) ---\nvoid qsort(int *a, int n);\n\n"
               u"--- Check (python) ---\nassert sorted([2, 1]) == [1, 2]\n\n"
               u"----\n폴더: Algorithms/Sorting\n즐겨찾기: 예\n수정: 2023-11-14 23:13:20"
               u"\n=====\n"
               u"Unknown mode\n\n기타\nLinux\n2021-02-03 04:05:06\n\n+++.\n\n----\n수정: 2023-11-14 22:13:20")
        << QStringLiteral(u"휴지통 1");
    QTest::newRow("massCode v4: SQLite tables")
        << QStringLiteral("masscode-v4.sql") << QStringLiteral("massCode.db") << QStringLiteral("masscode")
        << QStringLiteral(u"Top customers\nby revenue #report\n웹 및 SQL\nLinux\n2023-11-14 22:13:20\n\n"
                          u"SELECT name FROM customers ORDER BY revenue DESC LIMIT 10;\n\n----\n폴더: Queries\n"
                          u"수정: 2023-11-14 22:13:20")
        << QString();
    QTest::newRow("Joplin RAW folder: notebook, tag link, resource")
        << QStringLiteral("joplin-raw") << QString() << QStringLiteral("joplin")
        << QStringLiteral(u"Deploy steps\n#ops\n기타\nLinux\n2023-03-04 05:06:07\nhttps://example.org/deploy\n"
                          u"1. Build\n2. Ship\n\n----\n노트북: Work")
        << QStringLiteral(u"첨부 파일 1");
    QTest::newRow("Joplin JEX: the same as a tar")
        << QStringLiteral("joplin.jex") << QString() << QStringLiteral("joplin")
        << QStringLiteral(u"Deploy steps\n#ops\n기타\nLinux\n2023-03-04 05:06:07\nhttps://example.org/deploy\n"
                          u"1. Build\n2. Ship\n\n----\n노트북: Work")
        << QStringLiteral(u"첨부 파일 1");
    QTest::newRow("Markdown vault: front matter, heading, attachment")
        << QStringLiteral("vault") << QString() << QStringLiteral("markdown")
        << QStringLiteral(u"Curl with headers\n\n기타\nLinux\n2021-02-03 04:05:06\n\n"
                          u"Some text before.\n\n## Curl with headers\n\n"
                          u"curl -H 'Accept: application/json' https://example.org"
                          u"\n=====\n"
                          u"Git rebase onto\n#git #history\n기타\nLinux\n2022-07-08 09:10:11\n\n"
                          u"# Ignored heading\n\ngit rebase --onto main topic~3 topic\n\n----\n폴더: notes\n"
                          u"aliases: rebase")
        << QStringLiteral(u"첨부 파일 1");
    QTest::newRow("CherryTree ctd: rich text, two codeboxes, a child node")
        << QStringLiteral("cherrytree.ctd") << QString() << QStringLiteral("cherrytree")
        << QStringLiteral(u"Parsing\n#parse #xml\nVC++\nLinux\n2022-04-15 05:20:00\n\n"
                          u"--- 텍스트 ---\nRead a file:\n\n--- 코드 (cpp) ---\nstd::ifstream in(path);\n\n"
                          u"--- 텍스트 ---\nthen write it.\n\n--- 코드 (sh) ---\ncat out.txt"
                          u"\n=====\n"
                          u"Plain child\n\n기타\nLinux\n2021-02-03 04:05:06\n\nprint(\"hi\")\n\n----\n"
                          u"상위 노드: Parsing")
        << QString();
    QTest::newRow("CherryTree ctb: codebox, table, image")
        << QStringLiteral("cherrytree-ctb.sql") << QStringLiteral("notes.ctb") << QStringLiteral("cherrytree")
        << QStringLiteral(u"Build\n\n기타\nLinux\n2020-09-13 12:26:40\n\n"
                          u"--- 텍스트 ---\nRun:\n\n--- 코드 (sh) ---\nmake -j2\n\n--- 텍스트 ---\nDone.\n\n"
                          u"--- 표 ---\nflag\tmeaning\n-j\tjobs")
        << QStringLiteral(u"첨부 파일 1");
    QTest::newRow("SnippetsLab: fragment note, empty snippet")
        << QStringLiteral("snippetslab/export.json") << QString() << QStringLiteral("snippetslab")
        << QStringLiteral(u"Read JSON in C#\n#json\nC#\nLinux\n2021-02-03 04:05:06\n\n"
                          u"var doc = JsonDocument.Parse(text);\n\n----\n폴더: Dotnet\n메모 (Program.cs): "
                          u"System.Text.Json")
        << QStringLiteral(u"내용 없음 1");
    QTest::newRow("pet: description, command, tags, output")
        << QStringLiteral("pet/snippet.toml") << QString() << QStringLiteral("pet")
        << QStringLiteral(u"Show listening ports\n#network #linux\n기타\nLinux\n2021-02-03 04:05:06\n\nss -tlnp"
                          u"\n=====\n"
                          u"Disk usage of folders\n\n기타\nLinux\n2021-02-03 04:05:06\n\ndu -sh */ | sort -h\n\n"
                          u"----\n출력: 4.0K bin/")
        << QString();
    QTest::newRow("source files: class from the extension, a binary file skipped")
        << QStringLiteral("files") << QString() << QStringLiteral("files")
        << QStringLiteral(u"main.c\n\nVC++\nLinux\n2021-02-03 04:05:06\n\nint main() { return 0; }"
                          u"\n=====\n"
                          u"one.sql\n\n웹 및 SQL\nLinux\n2021-02-03 04:05:06\n\nSELECT 1;\n\n----\n폴더: sql")
        << QStringLiteral(u"노트가 아님 1");
}

void TestImporters::sources()
{
    QFETCH(QString, fixture);
    QFETCH(QString, target);
    QFETCH(QString, format);
    QFETCH(QString, records);
    QFETCH(QString, skipped);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString source = copyFixture(fixture, dir.path(), target);
    QVERIFY(!source.isEmpty());

    QString error;
    QCOMPARE(Import::FormatName(Import::Recognise(source, &error)), format);
    QCOMPARE(error, QString());

    const QString dbPath = dir.filePath(QStringLiteral("Scrivel.rdb"));
    SqliteDb db;
    QVERIFY(db.Open(dbPath, SqliteDb::Mode::ReadWriteCreate, 0));
    Import::Report report;
    QVERIFY2(Import::Run(db, source, options(), &report, &error), qPrintable(error));
    db.Close();
    QCOMPARE(storedRecords(dbPath), records);
    QCOMPARE(report.records, recordCount(dbPath));
    QCOMPARE(skippedText(report), skipped);
}

void TestImporters::badInputs_data()
{
    QTest::addColumn<QString>("fixture"); // "@loop": a folder with a link to itself
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("message"); // names the file and the position

    QTest::newRow("truncated tar") << QStringLiteral("bad/truncated.jex") << QString()
                                   << QStringLiteral(u"truncated.jex: tar 파일이 잘못되었거나 잘렸습니다 (위치 ");
    QTest::newRow("malformed JSON") << QStringLiteral("bad/broken.json") << QStringLiteral("masscode")
                                    << QStringLiteral(u"broken.json: JSON 형식이 잘못되었습니다 (위치 44: ");
    QTest::newRow("malformed TOML") << QStringLiteral("bad/broken.toml") << QString()
                                    << QStringLiteral(u"broken.toml: TOML 형식이 잘못되었습니다 (2번째 줄 ");
    QTest::newRow("malformed YAML front matter") << QStringLiteral("bad/vault-yaml") << QString()
                                                 << QStringLiteral(u"note.md: 머리말(YAML) 형식이 잘못되었습니다 (");
    QTest::newRow("malformed XML") << QStringLiteral("bad/broken.ctd") << QString()
                                   << QStringLiteral(u"broken.ctd: XML 형식이 잘못되었습니다 (4번째 줄 ");
    QTest::newRow("text that is not UTF-8") << QStringLiteral("bad/files-latin1") << QString()
                                            << QStringLiteral(u"b.txt: UTF-8 텍스트가 아닙니다 (위치 3)");
    QTest::newRow("SQLite file of another program")
        << QStringLiteral("@otherdb") << QStringLiteral("masscode")
        << QStringLiteral(u"other.db: massCode의 데이터베이스가 아닙니다 (folders: 표가 없습니다)");
    QTest::newRow("SQLite file recognised as nothing")
        << QStringLiteral("@otherdb") << QString()
        << QStringLiteral(u"other.db: 어떤 형식인지 알 수 없습니다. --from으로 형식을 정해 주세요 (scrivel, "
                          u"masscode, joplin, markdown, cherrytree, snippetslab, pet, files).");
    QTest::newRow("symbolic link loop") << QStringLiteral("@loop") << QString()
                                        << QStringLiteral(u"loop: 심볼릭 링크가 자기 자신으로 돌아갑니다");
}

void TestImporters::badInputs()
{
    QFETCH(QString, fixture);
    QFETCH(QString, from);
    QFETCH(QString, message);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString source;
    if (fixture == QLatin1String("@loop")) {
        source = dir.filePath(QStringLiteral("tree"));
        QVERIFY(QDir().mkpath(source));
        {
            QFile f(source + QStringLiteral("/a.txt"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("a note\n");
        }
        QVERIFY(::symlink("loop", QFile::encodeName(source + QStringLiteral("/loop")).constData()) == 0);
    } else if (fixture == QLatin1String("@otherdb")) {
        source = dir.filePath(QStringLiteral("other.db"));
        SqliteDb other;
        QVERIFY(other.Open(source, SqliteDb::Mode::ReadWriteCreate, 0));
        QVERIFY(execScript(other,
                           QStringLiteral("CREATE TABLE snippets(x); CREATE TABLE snippet_contents(y);"
                                          "CREATE TABLE unrelated(z)")));
        if (from.isEmpty())
            QVERIFY(other.Exec(QStringLiteral("DROP TABLE snippet_contents")));
    } else {
        source = copyFixture(fixture, dir.path());
    }

    // A collection with one record, which stays the only one.
    const QString dbPath = dir.filePath(QStringLiteral("Scrivel.rdb"));
    SqliteDb db;
    QVERIFY(db.Open(dbPath, SqliteDb::Mode::ReadWriteCreate, 0));
    QVERIFY(db.EnsureInfoTable());
    QVERIFY(db.Exec(QStringLiteral("INSERT INTO info(title, note) VALUES('kept', 'kept')")));
    Import::Options o = options();
    o.format = Import::FormatFromName(from);
    Import::Report report;
    QString error;
    QVERIFY(!Import::Run(db, source, o, &report, &error));
    db.Close();
    QVERIFY2(error.contains(message), qPrintable(error));
    QCOMPARE(recordCount(dbPath), 1);
}

void TestImporters::mapping_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QStringList>("tags");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("lang");   // --lang
    QTest::addColumn<QString>("stored"); // title, summary, lang, URL, then the note

    const QString longTitle = QString(80, QChar(0xD55C)); // 160 bytes
    const QString longUrl = QStringLiteral("https://example.org/") + QString(190, u'a');
    QTest::newRow("fits") << QStringLiteral("T") << QStringLiteral("d") << QStringList{QStringLiteral("x y")}
                          << QStringLiteral("https://e.org") << QStringLiteral("java") << QString()
                          << QStringLiteral("T\nd #x_y\nJava\nhttps://e.org\nbody");
    QTest::newRow("title cut, full title opens the note")
        << longTitle << QString() << QStringList() << QString() << QStringLiteral("pas") << QString()
        << QString(QString(75, QChar(0xD55C)) + QStringLiteral("\n\nDelphi\n\n") + longTitle +
                   QStringLiteral("\n\nbody"));
    QTest::newRow("summary's rest opens the note")
        << QStringLiteral("T") << QString(60, u'a') << QStringList{QStringLiteral("averyveryverylongtag")} << QString()
        << QStringLiteral("vbscript") << QString()
        << QString(QStringLiteral("T\n") + QString(60, u'a') +
                   QStringLiteral(" #averyveryverylongt\nVB\n\nag\n\nbody"));
    QTest::newRow("long URL opens the note, field empty")
        << QStringLiteral("T") << QString() << QStringList() << longUrl << QString() << QString()
        << QString(QStringLiteral("T\n\n기타\n\n") + longUrl + QStringLiteral("\n\nbody"));
    QTest::newRow("no title: the note's first line")
        << QString() << QString() << QStringList() << QString() << QStringLiteral("ts") << QString()
        << QStringLiteral("body\n\n웹 및 SQL\n\nbody");
    QTest::newRow("--lang for an unknown id")
        << QStringLiteral("T") << QString() << QStringList() << QString() << QStringLiteral("cobol")
        << QStringLiteral("VB") << QStringLiteral("T\n\nVB\n\nbody");
    QTest::newRow("--lang for a class of its own")
        << QStringLiteral("T") << QString() << QStringList() << QString() << QStringLiteral("python")
        << QStringLiteral("Java") << QStringLiteral("T\n\nJava\n\nbody");
    QTest::newRow("--lang leaves a known class")
        << QStringLiteral("T") << QString() << QStringList() << QString() << QStringLiteral("CppLexer")
        << QStringLiteral("Java") << QStringLiteral("T\n\nVC++\n\nbody");
}

void TestImporters::mapping()
{
    QFETCH(QString, title);
    QFETCH(QString, description);
    QFETCH(QStringList, tags);
    QFETCH(QString, url);
    QFETCH(QString, language);
    QFETCH(QString, lang);
    QFETCH(QString, stored);
    Import::Item item;
    item.where = QStringLiteral("item");
    item.title = title;
    item.description = description;
    item.tags = tags;
    item.url = url;
    item.fragments.append({QString(), language, QStringLiteral("body\n")});
    Import::Options o;
    o.lang = lang;
    Import::Report report;
    Record r;
    QVERIFY(Import::MapItem(item, FileTime, o, &report, &r));
    QCOMPARE(QStringList({r.title, r.summary, r.lang, r.URL, EditorRules::LfText(r.note)}).join(u'\n'), stored);
}

void TestImporters::duplicates()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString source = copyFixture(QStringLiteral("pet/snippet.toml"), dir.path());
    const QString dbPath = dir.filePath(QStringLiteral("Scrivel.rdb"));
    SqliteDb db;
    QVERIFY(db.Open(dbPath, SqliteDb::Mode::ReadWriteCreate, 0));
    QString error;
    Import::Report first, again, allowed;
    QVERIFY(Import::Run(db, source, options(), &first, &error));
    QVERIFY(Import::Run(db, source, options(), &again, &error));
    QCOMPARE(again.records, 0);
    QCOMPARE(skippedText(again), QStringLiteral(u"이미 있는 레코드 2"));
    QCOMPARE(recordCount(dbPath), 2);
    Import::Options o = options();
    o.allowDuplicates = true;
    QVERIFY(Import::Run(db, source, o, &allowed, &error));
    QCOMPARE(allowed.records, 2);
    QCOMPARE(recordCount(dbPath), 4);
}

void TestImporters::preview()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString source = copyFixture(QStringLiteral("masscode-v3"), dir.path());
    const QString dbPath = dir.filePath(QStringLiteral("Scrivel.rdb"));
    Import::Options o = options();
    o.dryRun = true;
    Import::Report report;
    QString error;
    // No collection yet: the preview needs none and makes none.
    QVERIFY2(Import::Preview(nullptr, source + QStringLiteral("/db.json"), o, &report, &error), qPrintable(error));
    QVERIFY(!QFile::exists(dbPath));
    const QString path = source + QStringLiteral("/db.json");
    QCOMPARE(Import::PreviewText(report, true),
             QString(QStringLiteral(u"가져올 곳: ") + path + QStringLiteral(u" (masscode)\n") +
                     QStringLiteral(u"추가할 레코드: 2개 (아직 아무것도 쓰지 않았습니다)\n"
                                    u"언어별: VC++ 1, 기타 1\n"
                                    u"조각을 합친 레코드: 1개 (조각 2개)\n"
                                    u"필드가 없어 내용 끝(---- 아래)에 둔 정보: 수정 2, 즐겨찾기 1, 폴더 1\n"
                                    u"건너뛴 항목: 휴지통 1\n  - ") +
                     path + QStringLiteral(u": snippets[1] Old draft (휴지통)\n경고 2개:\n  - ") + path +
                     QStringLiteral(u": snippets[2] Unknown mode: 잘못된 날짜 yesterday\n  - ") + path +
                     QStringLiteral(u": snippets[2] Unknown mode: 알 수 없는 언어 brainfuck\n"
                                    u"저장될 모습 (처음 2개):\n"
                                    u"[1] 제목: Quick sort\n"
                                    u"    요약: In place, not stable #sort #c\n"
                                    u"    언어: VC++, 플랫폼: Linux, 등록일: 2023-11-14 22:13:20\n"
                                    u"    출처/URL: \n"
                                    u"    내용:\n"
                                    u"      --- Fragment 1 (c_cpp) ---\n"
                                    u"      void qsort(int *a, int n);\n"
                                    u"      \n"
                                    u"      --- Check (python) ---\n"
                                    u"      assert sorted([2, 1]) == [1, 2]\n"
                                    u"      \n"
                                    u"      ----\n"
                                    u"      폴더: Algorithms/Sorting\n"
                                    u"      즐겨찾기: 예\n"
                                    u"      수정: 2023-11-14 23:13:20\n"
                                    u"[2] 제목: Unknown mode\n"
                                    u"    요약: \n"
                                    u"    언어: 기타, 플랫폼: Linux, 등록일: 2021-02-03 04:05:06\n"
                                    u"    출처/URL: \n"
                                    u"    내용:\n"
                                    u"      +++.\n"
                                    u"      \n"
                                    u"      ----\n"
                                    u"      수정: 2023-11-14 22:13:20\n")));
}

// Crafted and odd sources: each is refused with a message naming the file
// and the place (nothing stored), or imported with what it changed or left
// out named in the preview. None may crash, hang or grow without bound.
void TestImporters::hostile_data()
{
    QTest::addColumn<QString>("kind"); // see makeSource
    QTest::addColumn<QString>("from");
    QTest::addColumn<bool>("imports");
    QTest::addColumn<QString>("expected"); // in the message, or in the preview's text

    QTest::newRow("JSON nested in snippets")
        << QStringLiteral("json nested in snippets") << QStringLiteral("masscode") << false
        << QStringLiteral(u"source.json: JSON이 너무 깊게 중첩되어 있습니다 (위치 ");
    QTest::newRow("JSON nested outside snippets")
        << QStringLiteral("json nested outside snippets") << QString() << false
        << QStringLiteral(u"source.json: JSON이 너무 깊게 중첩되어 있습니다 (위치 ");
    QTest::newRow("JSON nested in a SnippetsLab snippet")
        << QStringLiteral("json nested in SnippetsLab") << QString() << false
        << QStringLiteral(u"source.json: JSON이 너무 깊게 중첩되어 있습니다 (위치 ");
    QTest::newRow("CherryTree rich text nested") << QStringLiteral("ctd rich text nested") << QString() << false
                                                 << QStringLiteral(u"notes.ctd: XML 형식이 잘못되었습니다 (2번째 줄 ");
    QTest::newRow("CherryTree codebox nested")
        << QStringLiteral("ctd codebox nested") << QString() << false << QStringLiteral(u"단계 넘게 중첩되어 있습니다");
    QTest::newRow("CherryTree nodes nested (time and memory)")
        << QStringLiteral("ctd nodes nested") << QString() << false
        << QStringLiteral(u"notes.ctd: 노드가 너무 깊게 중첩되어 있습니다 (259번째 줄 ");
    QTest::newRow("CherryTree ctb rich text nested")
        << QStringLiteral("ctb rich text nested") << QString() << false
        << QStringLiteral(u"notes.ctb: 노드 1 a: XML 형식이 잘못되었습니다 (1번째 줄 ");
    QTest::newRow("pet dotted key") << QStringLiteral("toml dotted key") << QString() << false
                                    << QStringLiteral(u"snippet.toml: TOML이 너무 깊게 중첩되어 있습니다 (4번째 줄 ");
    QTest::newRow("pet table header") << QStringLiteral("toml table header") << QString() << false
                                      << QStringLiteral(u"snippet.toml: TOML이 너무 깊게 중첩되어 있습니다 (4번째 줄 ");

    // Runs for ever, or memory without bound.
    QTest::newRow("SQLite source: a recursive view for a table")
        << QStringLiteral("massCode recursive view") << QString() << false
        << QStringLiteral(u"massCode.db: massCode의 데이터베이스가 아닙니다 (folders: 표가 아니라 view입니다)");
    QTest::newRow("SQLite source: a generated column")
        << QStringLiteral("massCode generated column") << QString() << false
        << QStringLiteral(
               u"massCode.db: massCode의 데이터베이스가 아닙니다 (snippet_contents: 계산되는 열 value이 있습니다)");
    QTest::newRow("ctb links in a loop, a father not there")
        << QStringLiteral("ctb links in a loop") << QString() << true << QStringLiteral(u"건너뛴 항목: 노트가 아님 3");
    QTest::newRow("JEX member claiming 3 GiB") << QStringLiteral("jex sparse member") << QString() << false
                                               << QStringLiteral(u"notes.jex: 0123456789abcdef0123456789abcdef.md "
                                                                 u"항목이 너무 큽니다 (3221225472 Byte");
    QTest::newRow("YAML alias bomb in front matter")
        << QStringLiteral("yaml alias bomb") << QString() << false
        << QStringLiteral(u"bomb.md: 머리말(YAML)의 별칭(*)은 가져오지 않습니다 (3번째 줄 10번째 칸)");
    QTest::newRow("--from given a FIFO") << QStringLiteral("fifo") << QStringLiteral("pet") << false
                                         << QStringLiteral(u"snippet.toml: 일반 파일이나 폴더가 아닙니다");

    // Nothing read from outside the source.
    QTest::newRow("Joplin RAW: a link to a note outside")
        << QStringLiteral("joplin link outside") << QString() << true
        << QStringLiteral(u"55555555555555555555555555555555.md (심볼릭 링크)");
    // Nothing dropped or changed without a word.
    QTest::newRow("front matter that is no map is note text")
        << QStringLiteral("front matter no map") << QString() << true
        << QStringLiteral(u"      A paragraph between two rules.");
    QTest::newRow("createdAt out of range: the file's time, said")
        << QStringLiteral("createdAt out of range") << QString() << true
        << QStringLiteral(u"범위를 벗어난 날짜 1e+300 (파일의 시각을 씁니다)");
    // Recognition.
    QTest::newRow("massCode snippets that are no array")
        << QStringLiteral("snippets not an array") << QString() << false
        << QStringLiteral(u"source.json: snippets이(가) 배열이 아닙니다");
    QTest::newRow(".json opening with [[ is JSON") << QStringLiteral("json array of arrays") << QString() << false
                                                   << QStringLiteral(u"1번째 레코드가 객체가 아닙니다");
    QTest::newRow("Markdown folder: a FIFO")
        << QStringLiteral("fifo in notes") << QString() << true << QStringLiteral(u"pipe.md (특수 파일)");
    QTest::newRow("Markdown folder: a name that is no UTF-8")
        << QStringLiteral("name not UTF-8") << QString() << true
        << QStringLiteral(u"건너뛴 항목: 이름이 UTF-8이 아님 1\n  - %1/b\uFFFD.md (이름이 UTF-8이 아님)");
    QTest::newRow("JSON: a lone surrogate becomes U+FFFD, said")
        << QStringLiteral("json lone surrogate") << QString() << true
        << QStringLiteral(u"source.json: UTF-8 텍스트가 아닌 값 1개의 잘못된 바이트를 U+FFFD(\uFFFD)로 바꿨습니다 "
                          u"(처음: 위치 ");
    QTest::newRow("SQLite cells that are no UTF-8 become U+FFFD, said")
        << QStringLiteral("SQLite cells not UTF-8") << QString() << true
        << QStringLiteral(u"massCode.db: UTF-8 텍스트가 아닌 값 2개의 잘못된 바이트를 U+FFFD(\uFFFD)로 바꿨습니다 "
                          u"(처음: snippets.name (id 1))\n");
    QTest::newRow("JSON: a key twice at the top")
        << QStringLiteral("json key twice") << QString() << false
        << QStringLiteral(u"source.json: 한 객체에 키 \"snippets\"이(가) 두 번 나옵니다 (위치 ");
    QTest::newRow("JSON: a key twice in a snippet")
        << QStringLiteral("json key twice in a snippet") << QString() << false
        << QStringLiteral(u"source.json: 한 객체에 키 \"title\"이(가) 두 번 나옵니다 (위치 ");
    // A folder by the majority of its files, the reason shown.
    QTest::newRow("a README among sources: source files")
        << QStringLiteral("sources with a README") << QString() << true
        << QStringLiteral(
               u"(files)\n형식을 고른 까닭: 일반 파일 4개 중 노트(.md, .txt) 1개, 언어를 아는 소스 파일 2개: "
               u"노트가 더 많지 않아 소스 파일 폴더로 읽습니다\n추가한 레코드: 3개");
    QTest::newRow("a script among notes: notes")
        << QStringLiteral("notes with a script") << QString() << true
        << QStringLiteral(u"(markdown)\n형식을 고른 까닭: 일반 파일 3개 중 노트(.md, .txt) 2개, 언어를 아는 소스 파일 "
                          u"1개: 노트가 더 많아 Markdown 노트 폴더로 읽습니다\n추가한 레코드: 2개");
    // Messages that say what is wrong, not "0 added".
    QTest::newRow("--from joplin: an empty file")
        << QStringLiteral("jex empty file") << QStringLiteral("joplin") << false
        << QStringLiteral(u"notes.jex: 빈 파일입니다 (Joplin의 JEX 파일이 아닙니다).");
    QTest::newRow("--from joplin: a tar without items")
        << QStringLiteral("jex without items") << QStringLiteral("joplin") << false
        << QStringLiteral(u"notes.jex: Joplin 내보내기가 아닙니다 (<id>.md 항목이 하나도 없습니다).");
}

void TestImporters::hostile()
{
    QFETCH(QString, kind);
    QFETCH(QString, from);
    QFETCH(bool, imports);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Qt's own removal does not see a name that is not UTF-8.
    auto badName = qScopeGuard([&] { ::unlink(QFile::encodeName(dir.path()) + "/src/notes/b\xff.md"); });
    const QString source = makeSource(kind, dir.filePath(QStringLiteral("src")));
    QVERIFY2(!source.isEmpty(), qPrintable(kind));

    const QString dbPath = dir.filePath(QStringLiteral("Scrivel.rdb"));
    SqliteDb db;
    QVERIFY(db.Open(dbPath, SqliteDb::Mode::ReadWriteCreate, 0));
    QVERIFY(db.EnsureInfoTable());
    Import::Options o = options();
    o.format = Import::FormatFromName(from);
    Import::Report report;
    QString error;
    const bool ok = Import::Run(db, source, o, &report, &error);
    db.Close();
    if (!imports) {
        QVERIFY2(!ok, qPrintable(Import::PreviewText(report, false)));
        QVERIFY2(error.contains(expected), qPrintable(error));
        QCOMPARE(recordCount(dbPath), 0);
        return;
    }
    QVERIFY2(ok, qPrintable(error));
    const QString text = Import::PreviewText(report, false);
    const QString shown = expected.contains(QStringLiteral("%1")) ? expected.arg(source) : expected;
    QVERIFY2(text.contains(shown), qPrintable(text));
    QCOMPARE(recordCount(dbPath), report.records);
}

// One folder named another way (absolute, through a link to it) is the
// same source: its notes are found already there.
void TestImporters::sameFolderTwice_data()
{
    QTest::addColumn<QString>("again");
    QTest::newRow("absolute") << QStringLiteral("%1/notes");
    QTest::newRow("through a link") << QStringLiteral("link");
}

void TestImporters::sameFolderTwice()
{
    QFETCH(QString, again);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    writeFile(dir.filePath(QStringLiteral("notes/sub/a.md")), "# A\n\ntext\n");
    writeFile(dir.filePath(QStringLiteral("notes/b.txt")), "b\n");
    QVERIFY(::symlink("notes", QFile::encodeName(dir.filePath(QStringLiteral("link"))).constData()) == 0);
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    auto back = qScopeGuard([&] { QDir::setCurrent(before); });
    SqliteDb db;
    QVERIFY(db.Open(dir.filePath(QStringLiteral("Scrivel.rdb")), SqliteDb::Mode::ReadWriteCreate, 0));
    Import::Report first, second;
    QString error;
    QVERIFY2(Import::Run(db, QStringLiteral("notes"), options(), &first, &error), qPrintable(error));
    QCOMPARE(first.records, 2);
    QVERIFY2(Import::Run(db, again.contains(u'%') ? again.arg(dir.path()) : again, options(), &second, &error),
             qPrintable(error));
    QCOMPARE(second.records, 0);
    QCOMPARE(skippedText(second), QStringLiteral(u"이미 있는 레코드 2"));
}

// pet's <name> and <name=default> become placeholders the quick search and
// show --fill ask for; shell redirections and what cannot be a placeholder
// stay as pet wrote them, and the preview counts what changed.
void TestImporters::petParameters_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("note");
    QTest::addColumn<int>("converted");
    QTest::addColumn<QString>("warning"); // empty: none

    QTest::newRow("name and defaults") << QStringLiteral("ssh <user>@<host=localhost> -p <port=22>")
                                       << QStringLiteral("ssh {{user}}@{{host:localhost}} -p {{port:22}}") << 3
                                       << QString();
    QTest::newRow("korean name, spaces in the default")
        << QStringLiteral(u"echo <인사=안녕 하세요> <이름>") << QStringLiteral(u"echo {{인사:안녕 하세요}} {{이름}}")
        << 2 << QString();
    QTest::newRow("several choices: the first is the default")
        << QStringLiteral("git <cmd=|_pull_||_push_|> && ls <d=|_/tmp_|>")
        << QStringLiteral("git {{cmd:pull}} && ls {{d:/tmp}}") << 2 << QString();
    QTest::newRow("redirections stay") << QStringLiteral("sort < in.txt > out.txt 2>&1; cat <a.txt >b")
                                       << QStringLiteral("sort < in.txt > out.txt 2>&1; cat <a.txt >b") << 0
                                       << QString();
    QTest::newRow("nested angle brackets: the inner one")
        << QStringLiteral("a <<x> b") << QStringLiteral("a <{{x}} b") << 1 << QString();
    QTest::newRow("default with braces stays, said")
        << QStringLiteral("jq <filter={.a}> f.json <f=x>") << QStringLiteral("jq <filter={.a}> f.json {{f:x}}") << 1
        << QStringLiteral("<filter={.a}>");
    QTest::newRow("not across lines") << QStringLiteral("echo <a\nb>") << QStringLiteral("echo <a\nb>") << 0
                                      << QString();
}

void TestImporters::petParameters()
{
    QFETCH(QString, command);
    QFETCH(QString, note);
    QFETCH(int, converted);
    QFETCH(QString, warning);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString source = dir.filePath(QStringLiteral("snippet.toml"));
    QString quoted = command;
    quoted.replace(u'\\', QStringLiteral("\\\\"))
        .replace(u'"', QStringLiteral("\\\""))
        .replace(u'\n', QStringLiteral("\\n"));
    WriteAll(source,
             (QStringLiteral("[[snippets]]\n  description = \"d\"\n  command = \"") + quoted + QStringLiteral("\"\n"))
                 .toUtf8());
    Import::Options o = options();
    o.dryRun = true;
    Import::Report report;
    QString error;
    QVERIFY2(Import::Preview(nullptr, source, o, &report, &error), qPrintable(error));
    QCOMPARE(report.samples.size(), 1);
    QCOMPARE(EditorRules::LfText(report.samples.at(0).note), note);
    QCOMPARE(report.placeholders, converted);
    const QString text = Import::PreviewText(report, true);
    QCOMPARE(text.contains(QStringLiteral(u"자리 표시자로 바꾼 매개변수: %1개 (1개 항목").arg(converted)),
             converted > 0);
    QCOMPARE(report.warnings.join(u'|').contains(u'<'), !warning.isEmpty());
    if (!warning.isEmpty())
        QVERIFY2(report.warnings.join(u'|').contains(warning), qPrintable(report.warnings.join(u'|')));
}

QTEST_GUILESS_MAIN(TestImporters)
#include "tst_importers.moc"
