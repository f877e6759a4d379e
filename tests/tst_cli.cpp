// scrivel-cli as a child process over real database files: its search
// against the same condition run by the sqlite3 tool, add with the window's
// checks, export and import, backup beside other writers and the window,
// and its exit statuses.
#include "FileSizeLimit.h"
#include "TestSupport.h"
#include "store/Record.h"
#include "store/RecordStore.h"
#include "store/SearchIndex.h"
#include "store/Sqlite.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QString cli()
{
    return qEnvironmentVariable("SCRIVEL_CLI");
}

struct Result {
    int code = -1;
    QByteArray out;
    QString err;
};

Result run(const QStringList &args, const QByteArray &input = {}, const QString &program = cli())
{
    QProcess p;
    p.start(program, args);
    Result r;
    if (!p.waitForStarted(10000))
        return r;
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// The sqlite3 tool's rows, tab-separated, NULL as empty.
QByteArray sqliteTool(const QString &db, const QString &sql)
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"),
            {QStringLiteral("-batch"), QStringLiteral("-separator"), QStringLiteral("\t"), db, sql});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return "<sqlite3 failed: " + p.readAllStandardError() + ">";
    return p.readAllStandardOutput();
}

// Every stored byte and type of every column but rec, in key order.
QStringList storedBytes(const QString &db)
{
    return SqliteRows(db,
                      QStringLiteral("SELECT hex(lang)||typeof(lang), hex(platform)||typeof(platform), "
                                     "hex(title)||typeof(title), hex(summary)||typeof(summary), "
                                     "hex(regday)||typeof(regday), hex(URL)||typeof(URL), "
                                     "hex(note)||typeof(note) FROM info ORDER BY rec"));
}

QString count(const QString &db)
{
    return SqliteRows(db, QStringLiteral("SELECT count(*) FROM info")).value(0);
}

const QString Day = QStringLiteral("2024-05-06 07:08:09");

// The search fixture: quotes, wildcards, Korean, NULLs and the categories.
QList<InfoRow> searchRows()
{
    return {
        {QStringLiteral("Java"), QStringLiteral("Linux"), QStringLiteral("it's a quote"),
         QString::fromUtf8("단일 인용부호"), Day, QString(), QStringLiteral("plain")},
        {QStringLiteral("C#"), QStringLiteral("WEB"), QStringLiteral("100% done"), QString(), Day,
         QStringLiteral("http://example.org/it's"), QStringLiteral("percent")},
        {QStringLiteral("VB"), QStringLiteral("DB"), QStringLiteral("under_score"), QString(), Day, QString(),
         QString::fromUtf8("한글 내용 needle")},
        {QString::fromUtf8("기타"), QString::fromUtf8("스마트장치"), QString::fromUtf8("한글 제목"),
         QStringLiteral("say \"hi\""), Day, QString(), QStringLiteral("x")},
        {QStringLiteral("C++Builder"), QStringLiteral("Win32/64"), QStringLiteral("plain"), QStringLiteral("50%_mix"),
         Day, QString::fromUtf8("http://한글.kr"), QStringLiteral("y")},
        {QStringLiteral("Java"), QStringLiteral("WEB"), QStringLiteral("underXscore"), QString(), Day, QString(),
         QStringLiteral("needle\r\nline")},
        {QString::fromUtf8("웹 및 SQL"), QString::fromUtf8("UNIX 계열"), QStringLiteral("UPPER Case"),
         QStringLiteral("a summary"), Day, QString(), QStringLiteral("z")},
        {QString(), QString(), QStringLiteral("no class"), QString(), Day, QString(), QStringLiteral("n")},
    };
}

} // namespace

class TestCli : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void searchMatchesSqlite_data();
    void searchMatchesSqlite();
    void searchJsonAndTerminalForms();
    void searchUsesACurrentIndexOnly();
    void writersKeepTheIndexCurrent();
    void indexCommandBuildsForSearch();
    void indexBuildLetsWindowSave();
    void pickLetsWindowSave();
    void searchOutputNotReadLetsWindowSave_data();
    void searchOutputNotReadLetsWindowSave();
    void optionsBeforeCommand_data();
    void optionsBeforeCommand();
    void exitStatus_data();
    void exitStatus();
    void add_data();
    void add();
    void addDefaultsFromSettingsAndProgramFolder();
    void showNoteOnly();
    void showFill_data();
    void showFill();
    void outputThatCannotBeWritten_data();
    void outputThatCannotBeWritten();
    void fullDiskNamesDatabase_data();
    void fullDiskNamesDatabase();
    void exportImportRoundTrip();
    void jsonKeepsValueKinds_data();
    void jsonKeepsValueKinds();
    void exportInBatches();
    void markdownExport();
    void exportTargets_data();
    void exportTargets();
    void failedExportLeavesNothing_data();
    void failedExportLeavesNothing();
    void exportEveryRow_data();
    void exportEveryRow();
    void badImportAddsNothing_data();
    void badImportAddsNothing();
    void importMessageKeepsPath();
    void importFromOtherTools_data();
    void importFromOtherTools();
    void backupDuringAnotherWrite();
    void backupWhileWindowRuns();
    void waitsForLockThenFails();
    void readAfterCrashedWriter_data();
    void readAfterCrashedWriter();

private:
    QTemporaryDir dir_;
    QString searchDb_;
    // The same rows with a built search index beside them.
    QString indexedDb_;
};

void TestCli::initTestCase()
{
    QVERIFY2(!cli().isEmpty(), "SCRIVEL_CLI is not set");
    QVERIFY(dir_.isValid());
    searchDb_ = dir_.filePath(QStringLiteral("search.rdb"));
    QVERIFY(CreateInfoDb(searchDb_, searchRows()));
    indexedDb_ = dir_.filePath(QStringLiteral("indexed.rdb"));
    QVERIFY(CreateInfoDb(indexedDb_, searchRows()));
    QVERIFY(BuildSearchIndex(indexedDb_));
}

void TestCli::searchMatchesSqlite_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("condition"); // as the sqlite3 tool runs it

    const QString ts = QStringLiteral("WHERE (title LIKE '%1' OR summary LIKE '%1') ORDER BY rec DESC");
    QTest::newRow("no word") << QStringList{} << QStringLiteral("ORDER BY rec DESC");
    QTest::newRow("single quote") << QStringList{QStringLiteral("'")} << ts.arg(QStringLiteral("%''%"));
    QTest::newRow("double quote") << QStringList{QStringLiteral("\"hi\"")} << ts.arg(QStringLiteral("%\"hi\"%"));
    QTest::newRow("percent") << QStringList{QStringLiteral("100%")} << ts.arg(QStringLiteral("%100%%"));
    QTest::newRow("percent alone") << QStringList{QStringLiteral("%")} << ts.arg(QStringLiteral("%%%"));
    QTest::newRow("underscore") << QStringList{QStringLiteral("under_score")}
                                << ts.arg(QStringLiteral("%under_score%"));
    QTest::newRow("case") << QStringList{QStringLiteral("upper")} << ts.arg(QStringLiteral("%upper%"));
    QTest::newRow("korean") << QStringList{QString::fromUtf8("한글")} << ts.arg(QString::fromUtf8("%한글%"));
    QTest::newRow("trimmed word") << QStringList{QStringLiteral("  plain \t")} << ts.arg(QStringLiteral("%plain%"));
    QTest::newRow("note and url") << QStringList{QStringLiteral("needle"), QStringLiteral("--in"),
                                                 QStringLiteral("note,url")}
                                  << QStringLiteral(
                                         "WHERE (note LIKE '%needle%' OR URL LIKE '%needle%') ORDER BY rec DESC");
    QTest::newRow("url quote") << QStringList{QStringLiteral("it's"), QStringLiteral("--in"), QStringLiteral("url")}
                               << QStringLiteral("WHERE (URL LIKE '%it''s%') ORDER BY rec DESC");
    QTest::newRow("korean url") << QStringList{QString::fromUtf8("한글"), QStringLiteral("--in=URL")}
                                << QString::fromUtf8("WHERE (URL LIKE '%한글%') ORDER BY rec DESC");
    QTest::newRow("language label") << QStringList{QStringLiteral("--lang"), QString::fromUtf8("웹 및 SQL")}
                                    << QString::fromUtf8("WHERE (lang='웹 및 SQL') ORDER BY rec DESC");
    QTest::newRow("platform oldest first")
        << QStringList{QStringLiteral("--platform"), QStringLiteral("WEB"), QStringLiteral("--oldest-first")}
        << QStringLiteral("WHERE (platform='WEB') ORDER BY rec ASC");
    QTest::newRow("word and both classes")
        << QStringList{QStringLiteral("e"), QStringLiteral("--lang"), QStringLiteral("Java"),
                       QStringLiteral("--platform"), QStringLiteral("WEB")}
        << QStringLiteral("WHERE (title LIKE '%e%' OR summary LIKE '%e%') AND (lang='Java' AND platform='WEB') "
                          "ORDER BY rec DESC");
    QTest::newRow("nothing found") << QStringList{QStringLiteral("absent")} << ts.arg(QStringLiteral("%absent%"));
}

void TestCli::searchMatchesSqlite()
{
    QFETCH(QStringList, args);
    QFETCH(QString, condition);
    // The same rows with and without the search index beside the file.
    for (const QString &db : {searchDb_, indexedDb_}) {
        const Result r = run(QStringList{QStringLiteral("--db"), db, QStringLiteral("search")} + args);
        QCOMPARE(r.code, 0);
        const QByteArray expected =
            sqliteTool(db, QStringLiteral("SELECT rec, title, lang, platform, regday FROM info ") + condition);
        QCOMPARE(QString::fromUtf8(r.out), QString::fromUtf8(expected));
    }
}

void TestCli::searchJsonAndTerminalForms()
{
    const Result r = run({QStringLiteral("--db"), searchDb_, QStringLiteral("search"), QStringLiteral("no class"),
                          QStringLiteral("--json")});
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out,
             QByteArray("[\n{\"rec\":8,\"title\":\"no class\",\"lang\":null,\"platform\":null,"
                        "\"regday\":\"2024-05-06 07:08:09\"}\n]\n"));
    const Result none = run({QStringLiteral("--db"), searchDb_, QStringLiteral("search"), QStringLiteral("absent"),
                             QStringLiteral("--json")});
    QCOMPARE(none.out, QByteArray("[]\n"));
}

// search reads through the index only while its cache holds the file as it
// is: here the cache is made to vouch for a state it does not hold (its
// stamp moved on past a row added by another program), and search then
// misses that row, which shows it read through the index; a real change by
// another program leaves the stamp behind, and search finds everything.
void TestCli::searchUsesACurrentIndexOnly()
{
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("Scrivel.rdb"));
    QVERIFY(CreateInfoDb(db, searchRows()));
    QVERIFY(BuildSearchIndex(db));
    const QStringList args{QStringLiteral("--db"), db, QStringLiteral("search"), QStringLiteral("zebra")};
    sqliteTool(db, QStringLiteral("INSERT INTO info(title, note) VALUES('zebra crossing', 'n')"));
    QVERIFY(!SearchIndexCurrent(db));
    QCOMPARE(run(args).out,
             sqliteTool(db,
                        QStringLiteral("SELECT rec, title, lang, platform, regday FROM info "
                                       "WHERE title LIKE '%zebra%'")));

    // The forged stamp: the cache now claims the new state.
    {
        SqliteDb conn;
        QVERIFY(conn.Open(db, SqliteDb::Mode::ReadOnly, 0));
        QVERIFY(conn.Exec(QStringLiteral("BEGIN")));
        const CollectionState now = SearchIndex::ReadState(conn);
        conn.Exec(QStringLiteral("COMMIT"));
        const QString cache = SearchIndex::CachePath(db);
        sqliteTool(cache,
                   QStringLiteral("UPDATE meta SET value=%1 WHERE key='counter'; "
                                  "UPDATE meta SET value=%2 WHERE key='size'; "
                                  "UPDATE meta SET value=%3 WHERE key='maxrec'; "
                                  "UPDATE meta SET value=%4 WHERE key='device'; "
                                  "UPDATE meta SET value=%5 WHERE key='inode'; "
                                  "UPDATE meta SET value=%6 WHERE key='mtime'; "
                                  "UPDATE meta SET value=%7 WHERE key='ctime'")
                       .arg(now.counter)
                       .arg(now.size)
                       .arg(now.maxRec)
                       .arg(now.device)
                       .arg(now.inode)
                       .arg(now.modifiedNs)
                       .arg(now.changedNs));
    }
    QVERIFY(SearchIndexCurrent(db));
    QCOMPARE(run(args).out, QByteArray());
}

// add and import keep an existing cache current in the same step; a
// collection without a cache gets none from them.
void TestCli::writersKeepTheIndexCurrent()
{
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("Scrivel.rdb"));
    QVERIFY(CreateInfoDb(db, searchRows()));
    const QStringList add{QStringLiteral("--db"), db, QStringLiteral("add"), QStringLiteral("--title"),
                          QStringLiteral("giraffe")};
    QCOMPARE(run(add, "n").code, 0);
    QVERIFY(!QFile::exists(SearchIndex::CachePath(db)));

    QVERIFY(BuildSearchIndex(db));
    QCOMPARE(run(add, "n").code, 0);
    QVERIFY(SearchIndexCurrent(db));
    QCOMPARE(run({QStringLiteral("--db"), db, QStringLiteral("export"), QStringLiteral("--format"),
                  QStringLiteral("json"), dir.path()})
                 .code,
             0);
    QCOMPARE(
        run({QStringLiteral("--db"), db, QStringLiteral("import"), dir.filePath(QStringLiteral("scrivel-export.json"))})
            .code,
        0);
    QVERIFY(SearchIndexCurrent(db));
    // Another tool's collection goes through the importers' store.
    QCOMPARE(run({QStringLiteral("--db"), db, QStringLiteral("import"),
                  QStringLiteral(SCRIVEL_TEST_DATA "/import/pet/snippet.toml")})
                 .code,
             0);
    QVERIFY(SearchIndexCurrent(db));
    const QByteArray expected =
        sqliteTool(db,
                   QStringLiteral("SELECT rec, title, lang, platform, regday FROM info WHERE title LIKE '%giraffe%' OR "
                                  "summary LIKE '%giraffe%' ORDER BY rec DESC"));
    QCOMPARE(expected.count('\n'), 4);
    QCOMPARE(run({QStringLiteral("--db"), db, QStringLiteral("search"), QStringLiteral("giraffe")}).out, expected);
}

// index builds the cache that search then reads through, with the plain
// statement's rows; --status follows a change by the sqlite3 tool, and the
// next index catches up.
void TestCli::indexCommandBuildsForSearch()
{
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("Scrivel.rdb"));
    QVERIFY(CreateInfoDb(db, searchRows()));
    const QStringList index{QStringLiteral("--db"), db, QStringLiteral("index")};
    const auto status = [&] {
        const Result r = run(index + QStringList{QStringLiteral("--status")});
        return r.code == 0 ? QString::fromUtf8(r.out) : QStringLiteral("<failed>");
    };
    const auto searchesAsPlain = [&] {
        for (const char *word : {"needle", "한글", "line", "zzz"}) {
            const QString w = QString::fromUtf8(word);
            const QByteArray plain = sqliteTool(
                db,
                QStringLiteral("SELECT rec, title, lang, platform, regday FROM info WHERE title LIKE '%%1%' OR "
                               "summary LIKE '%%1%' OR note LIKE '%%1%' ORDER BY rec DESC")
                    .arg(w));
            const Result r = run({QStringLiteral("--db"), db, QStringLiteral("search"), w, QStringLiteral("--in"),
                                  QStringLiteral("title,summary,note")});
            if (r.code != 0 || r.out != plain) {
                qWarning() << w << r.out << plain;
                return false;
            }
        }
        return true;
    };
    QVERIFY(status().contains(QString::fromUtf8("검색 색인이 없습니다")));

    // A journal a connection in PERSIST mode keeps (its header zeroed) is
    // no commit under way: the build does not wait for it.
    QFile kept(db + QStringLiteral("-journal"));
    QVERIFY(kept.open(QIODevice::WriteOnly));
    kept.write(QByteArray(512, '\0'));
    kept.close();
    Result r = run(index);
    QVERIFY(kept.remove());
    QCOMPARE(r.code, 0);
    QVERIFY2(r.out.contains("검색 색인을 만들었습니다"), r.out.constData());
    QVERIFY(SearchIndexCurrent(db));
    QVERIFY(status().contains(QString::fromUtf8("최신입니다")));
    QVERIFY(searchesAsPlain());
    QVERIFY(run(index).out.contains("이미 최신입니다"));

    sqliteTool(db, QStringLiteral("UPDATE info SET note='needle' WHERE title='plain'"));
    QVERIFY(status().contains(QString::fromUtf8("뒤처져")));
    QVERIFY(searchesAsPlain());
    QCOMPARE(run(index).code, 0);
    QVERIFY(status().contains(QString::fromUtf8("최신입니다")));
    QVERIFY(searchesAsPlain());

    r = run(index + QStringList{QStringLiteral("--rebuild")});
    QCOMPARE(r.code, 0);
    QVERIFY(r.out.contains("검색 색인을 만들었습니다"));
    QVERIFY(SearchIndexCurrent(db));
    QVERIFY(searchesAsPlain());
}

// While index builds, another program's saves with the window's busy
// time-out of 0 all go through (the build reads without the file's lock);
// the build starts again after them and ends current.
void TestCli::indexBuildLetsWindowSave()
{
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("Scrivel.rdb"));
    QVERIFY(CreateInfoDb(db, searchRows()));
    sqliteTool(db,
               QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4000) "
                              "INSERT INTO info(title, note) SELECT 'row ' || i, hex(randomblob(1500)) FROM n"));
    QProcess build;
    build.start(cli(), {QStringLiteral("--db"), db, QStringLiteral("index")});
    QVERIFY(build.waitForStarted());
    // Saving from the moment the build has its cache (the command's own
    // opening of the file, one short read, comes before).
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(SearchIndex::CachePath(db)) || build.state() != QProcess::Running, 20000);
    SqliteDb window;
    QVERIFY(OpenCollection(window, db, SqliteDb::Mode::ReadWrite, DbCaller::Window));
    int saves = 0;
    QStringList refused;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 1500 && build.state() == QProcess::Running) {
        const bool saved = window.Exec(QStringLiteral("BEGIN IMMEDIATE")) &&
            window.Exec(QStringLiteral("UPDATE info SET summary = 's%1' WHERE rec = 1").arg(saves)) &&
            window.Exec(QStringLiteral("COMMIT"));
        if (!saved) {
            refused << window.LastError();
            window.Exec(QStringLiteral("ROLLBACK"));
        }
        ++saves;
        QThread::msleep(20);
    }
    window.Close();
    QVERIFY(build.waitForFinished(60000));
    QCOMPARE(build.exitCode(), 0);
    QVERIFY(saves > 10);
    QVERIFY2(refused.isEmpty(),
             qPrintable(QStringLiteral("%1 of %2 refused: %3").arg(refused.size()).arg(saves).arg(refused.value(0))));
    QVERIFY(SearchIndexCurrent(db));
}

// While the picker reads (each keystroke a new search through the whole
// table: a word in no row), the window's saves, which wait for no lock, are
// never refused; and the picker reads the rows the saves made.
void TestCli::pickLetsWindowSave()
{
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("Scrivel.rdb"));
    QVERIFY(CreateInfoDb(db, {}));
    sqliteTool(db,
               QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4000) "
                              "INSERT INTO info(title, note) SELECT 'row ' || i, hex(randomblob(1500)) FROM n"));
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 80;
    const QString chosen = dir.filePath(QStringLiteral("chosen"));
    const QByteArray program = QFile::encodeName(cli()), path = QFile::encodeName(db), out = QFile::encodeName(chosen);
    int terminal = -1;
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, &size);
    QVERIFY(pid >= 0);
    if (pid == 0) {
        setenv("TERM", "xterm", 1);
        setenv("LANG", "C.UTF-8", 1);
        dup2(open(out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDOUT_FILENO);
        execl(program.constData(), program.constData(), "--db", path.constData(), "pick", "zqxjv",
              static_cast<char *>(nullptr));
        _exit(127);
    }
    QByteArray screen;
    const auto drain = [&](int ms) {
        pollfd p{terminal, POLLIN, 0};
        char buffer[65536];
        while (poll(&p, 1, ms) > 0) {
            const ssize_t n = read(terminal, buffer, sizeof buffer);
            if (n <= 0)
                break;
            screen.append(buffer, n);
            ms = 0;
        }
    };
    const auto type = [&](const char *keys) { QVERIFY(write(terminal, keys, strlen(keys)) > 0); };
    QElapsedTimer clock;
    clock.start();
    while (!screen.contains("zqxjv") && clock.elapsed() < 20000)
        drain(100);
    QVERIFY2(screen.contains("zqxjv"), screen.constData());

    SqliteDb window;
    QVERIFY(OpenCollection(window, db, SqliteDb::Mode::ReadWrite, DbCaller::Window));
    int saves = 0;
    QStringList refused;
    clock.restart();
    while (clock.elapsed() < 1500) {
        const bool saved = window.Exec(QStringLiteral("BEGIN IMMEDIATE")) &&
            window.Exec(QStringLiteral("INSERT INTO info(title, note) VALUES('zqxjv %1', 'saved %1')").arg(saves)) &&
            window.Exec(QStringLiteral("COMMIT"));
        if (!saved) {
            refused << window.LastError();
            window.Exec(QStringLiteral("ROLLBACK"));
        }
        ++saves;
        // A letter more and less: each a new search.
        type(saves % 2 ? "x" : "\x7f");
        drain(10);
    }
    window.Close();
    // The word once more, and Enter on the first row: the newest, the last
    // save's.
    type("\x15zqxjv");
    drain(1000);
    type("\r");
    int status = 0;
    for (int i = 0; i < 100 && waitpid(pid, &status, WNOHANG) == 0; ++i)
        drain(50);
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    close(terminal);
    QVERIFY(saves > 10);
    QVERIFY2(refused.isEmpty(),
             qPrintable(QStringLiteral("%1 of %2 refused: %3").arg(refused.size()).arg(saves).arg(refused.value(0))));
    QCOMPARE(ReadAll(chosen), "saved " + QByteArray::number(saves - 1));
}

// Options may stand before the command's name: the same words in either
// place give the same output. A value of an option is never taken for the
// command.
// While nobody reads a search's output, the window still saves: the
// command holds no lock while it waits on the pipe (the window does not wait
// for locks at all).
void TestCli::searchOutputNotReadLetsWindowSave_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("lines") << QStringList{};
    QTest::newRow("json") << QStringList{QStringLiteral("--json")};
}

void TestCli::searchOutputNotReadLetsWindowSave()
{
    QFETCH(QStringList, args);
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("Scrivel.rdb"));
    QVERIFY(CreateInfoDb(db, {}));
    // Megabytes of output: more than a pipe and the command's own block.
    QVERIFY(SqliteExec(db,
                       QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE "
                                      "i<80000) INSERT INTO info(title, regday, note) SELECT 'a title of some "
                                      "length '||i, '2024-05-06 07:08:09', 'n' FROM n")));
    QProcess search;
    search.start(cli(), QStringList{QStringLiteral("--db"), db, QStringLiteral("search")} + args);
    QVERIFY(search.waitForStarted(10000));
    // No event loop runs meanwhile, so nothing reads the pipe.
    QThread::msleep(1500);
    QCOMPARE(search.state(), QProcess::Running);

    RecordStore store(db);
    Record r;
    r.title = QStringLiteral("saved while a search waits");
    r.note = QStringLiteral("n");
    const bool saved = store.InsertRecord(r);
    QVERIFY2(saved, qPrintable(store.LastError()));

    search.readAllStandardOutput();
    QVERIFY(search.waitForFinished(60000));
    QCOMPARE(search.exitCode(), 0);
    QCOMPARE(count(db), QStringLiteral("80001"));
}

void TestCli::optionsBeforeCommand_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<bool>("found"); // whether the search finds anything

    const QString db = QStringLiteral("--db=@db");
    const QString search = QStringLiteral("search");
    QTest::newRow("language, nothing found")
        << QStringList{QStringLiteral("--lang"), QStringLiteral("Java"), db, search, QStringLiteral("thread")}
        << QStringList{db, search, QStringLiteral("thread"), QStringLiteral("--lang"), QStringLiteral("Java")} << false;
    QTest::newRow("language") << QStringList{QStringLiteral("--lang"), QStringLiteral("Java"), db, search,
                                             QStringLiteral("e")}
                              << QStringList{db, search, QStringLiteral("e"), QStringLiteral("--lang"),
                                             QStringLiteral("Java")}
                              << true;
    QTest::newRow("db path and platform") << QStringList{QStringLiteral("--db"), QStringLiteral("@db"),
                                                         QStringLiteral("--platform"), QStringLiteral("WEB"), search}
                                          << QStringList{search, QStringLiteral("--platform"), QStringLiteral("WEB"),
                                                         QStringLiteral("--db"), QStringLiteral("@db")}
                                          << true;
    QTest::newRow("one dash") << QStringList{QStringLiteral("-platform"), QStringLiteral("WEB"), db, search}
                              << QStringList{db, search, QStringLiteral("--platform"), QStringLiteral("WEB")} << true;
    QTest::newRow("value with equals") << QStringList{QStringLiteral("--in=note"), db, search, QStringLiteral("needle")}
                                       << QStringList{db, search, QStringLiteral("needle"), QStringLiteral("--in"),
                                                      QStringLiteral("note")}
                                       << true;
    QTest::newRow("a command's name as a value")
        << QStringList{QStringLiteral("--in"), QStringLiteral("title"), db, search, QStringLiteral("show")}
        << QStringList{db, search, QStringLiteral("show"), QStringLiteral("--in"), QStringLiteral("title")} << false;
    QTest::newRow("show") << QStringList{QStringLiteral("--note-only"), db, QStringLiteral("show"), QStringLiteral("3")}
                          << QStringList{db, QStringLiteral("show"), QStringLiteral("3"), QStringLiteral("--note-only")}
                          << true;
}

void TestCli::optionsBeforeCommand()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    QFETCH(bool, found);
    for (QStringList *args : {&before, &after})
        args->replaceInStrings(QStringLiteral("@db"), searchDb_);
    const Result first = run(before);
    QCOMPARE(first.err, QString());
    QCOMPARE(first.code, 0);
    const Result second = run(after);
    QCOMPARE(second.code, 0);
    QCOMPARE(first.out, second.out);
    QCOMPARE(first.out.isEmpty(), !found);
}

void TestCli::exitStatus_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("says"); // on stderr, or on stdout for success

    const QString db = QStringLiteral("@db");
    QTest::newRow("no command") << QStringList{} << 2 << QString::fromUtf8("명령이 없습니다");
    QTest::newRow("unknown command") << QStringList{QStringLiteral("frob")} << 2
                                     << QString::fromUtf8("알 수 없는 명령");
    QTest::newRow("unknown option") << QStringList{db, QStringLiteral("search"), QStringLiteral("--nope")} << 2
                                    << QString::fromUtf8("알 수 없는 옵션");
    QTest::newRow("bad target") << QStringList{db, QStringLiteral("search"), QStringLiteral("--in"),
                                               QStringLiteral("body")}
                                << 2 << QStringLiteral("body");
    QTest::newRow("bad language") << QStringList{db, QStringLiteral("search"), QStringLiteral("--lang"),
                                                 QStringLiteral("Cobol")}
                                  << 2 << QString::fromUtf8("알 수 없는 언어");
    QTest::newRow("two words") << QStringList{db, QStringLiteral("search"), QStringLiteral("a"), QStringLiteral("b")}
                               << 2 << QString::fromUtf8("너무 많습니다");
    QTest::newRow("show without rec") << QStringList{db, QStringLiteral("show")} << 2
                                      << QString::fromUtf8("모자랍니다");
    QTest::newRow("show bad rec") << QStringList{db, QStringLiteral("show"), QStringLiteral("1x")} << 2
                                  << QString::fromUtf8("레코드 번호가 잘못되었습니다");
    QTest::newRow("show rec 0") << QStringList{db, QStringLiteral("show"), QStringLiteral("0")} << 1
                                << QString::fromUtf8("레코드가 없습니다: 0");
    QTest::newRow("show rec below 0") << QStringList{db, QStringLiteral("show"), QStringLiteral("--"),
                                                     QStringLiteral("-3")}
                                      << 1 << QString::fromUtf8("레코드가 없습니다: -3");
    QTest::newRow("show rec beyond 64 bits")
        << QStringList{db, QStringLiteral("show"), QStringLiteral("9223372036854775808")} << 2
        << QString::fromUtf8("레코드 번호가 잘못되었습니다");
    QTest::newRow("search in nothing") << QStringList{db, QStringLiteral("search"), QStringLiteral("x"),
                                                      QStringLiteral("--in"), QString()}
                                       << 2 << QString::fromUtf8("--in에 찾을 곳이 없습니다");
    QTest::newRow("search in commas") << QStringList{db, QStringLiteral("search"), QStringLiteral("--in=,")} << 2
                                      << QString::fromUtf8("--in에 찾을 곳이 없습니다");
    QTest::newRow("show missing rec") << QStringList{db, QStringLiteral("show"), QStringLiteral("999")} << 1
                                      << QString::fromUtf8("레코드가 없습니다: 999");
    QTest::newRow("bad format") << QStringList{db, QStringLiteral("export"), QStringLiteral("x"),
                                               QStringLiteral("--format"), QStringLiteral("xml")}
                                << 2 << QString::fromUtf8("알 수 없는 형식");
    QTest::newRow("missing database") << QStringList{QStringLiteral("--db"), QStringLiteral("/nonexistent/x.rdb"),
                                                     QStringLiteral("search")}
                                      << 1 << QString::fromUtf8("데이터베이스 파일이 없습니다");
    QTest::newRow("help") << QStringList{QStringLiteral("--help")} << 0 << QString::fromUtf8("사용법");
    QTest::newRow("command help") << QStringList{QStringLiteral("search"), QStringLiteral("--help")} << 0
                                  << QStringLiteral("--oldest-first");
    QTest::newRow("version") << QStringList{QStringLiteral("--version")} << 0 << QStringLiteral("scrivel-cli 1.0");
    QTest::newRow("check") << QStringList{db, QStringLiteral("check")} << 0 << QString::fromUtf8("레코드: 8개");
}

void TestCli::exitStatus()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, says);
    const qsizetype at = args.indexOf(QStringLiteral("@db"));
    if (at >= 0)
        args.replace(at, QStringLiteral("--db=") + searchDb_);
    const Result r = run(args);
    QCOMPARE(r.code, code);
    const QString text = code == 0 ? QString::fromUtf8(r.out) : r.err;
    QVERIFY2(text.contains(says), qPrintable(text));
    if (code != 0)
        QVERIFY(r.out.isEmpty());
}

void TestCli::add_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("message"); // empty: saved
    QTest::addColumn<QString>("stored");  // the stored row, "|" between columns

    const QString ko75 = QString(75, QChar(0xAC00));
    QTest::newRow("lines become CR LF") << QStringLiteral("  t  ") << QString() << QString()
                                        << QByteArray("a\nb\r\nc\n") << QString()
                                        << QStringLiteral("t|<NULL>|<NULL>|a\r\nb\r\nc");
    QTest::newRow("all fields") << QStringLiteral("it's") << QString::fromUtf8(" 요약 ") << QStringLiteral("http://x")
                                << QByteArray("only") << QString() << QString::fromUtf8("it's|요약|http://x|only");
    QTest::newRow("title of 150 bytes") << QString(150, u'x') << QString() << QString() << QByteArray("n") << QString()
                                        << QString(150, u'x') + QStringLiteral("|<NULL>|<NULL>|n");
    QTest::newRow("korean title of 150 bytes")
        << ko75 << QString() << QString() << QByteArray("n") << QString() << ko75 + QStringLiteral("|<NULL>|<NULL>|n");
    QTest::newRow("title of 151 bytes") << QString(151, u'x') << QString() << QString() << QByteArray("n")
                                        << QString::fromUtf8("제목이 너무 깁니다. 150 Byte 이내로 해주세요.")
                                        << QString();
    QTest::newRow("korean title of 152 bytes")
        << ko75 + QChar(0xAC00) << QString() << QString() << QByteArray("n")
        << QString::fromUtf8("제목이 너무 깁니다. 150 Byte 이내로 해주세요.") << QString();
    QTest::newRow("summary of 81 bytes") << QStringLiteral("t") << QString(81, u's') << QString() << QByteArray("n")
                                         << QString::fromUtf8("요약이 너무 깁니다. 80 Byte 이내로 해주세요.")
                                         << QString();
    QTest::newRow("url of 201 bytes") << QStringLiteral("t") << QString() << QString(201, u'u') << QByteArray("n")
                                      << QString::fromUtf8("출처/URL이 너무 깁니다. 200 Byte 이내로 해주세요.")
                                      << QString();
    QTest::newRow("blank title") << QStringLiteral(" \t ") << QString() << QString() << QByteArray("n")
                                 << QString::fromUtf8("제목을 입력해야 합니다.") << QString();
    QTest::newRow("empty note") << QStringLiteral("t") << QString() << QString() << QByteArray("\n")
                                << QString::fromUtf8("내용을 입력해야 합니다.") << QString();
    QTest::newRow("not utf-8") << QStringLiteral("t") << QString() << QString() << QByteArray("\xb0\xa1")
                               << QString::fromUtf8("UTF-8") << QString();
}

void TestCli::add()
{
    QFETCH(QString, title);
    QFETCH(QString, summary);
    QFETCH(QString, url);
    QFETCH(QByteArray, input);
    QFETCH(QString, message);
    QFETCH(QString, stored);
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("Scrivel.rdb"));
    QVERIFY(CreateInfoDb(db,
                         {{QStringLiteral("VB"), QStringLiteral("DB"), QStringLiteral("first"), QString(), Day,
                           QString(), QStringLiteral("n")}}));
    QStringList args{QStringLiteral("--db"),
                     db,
                     QStringLiteral("add"),
                     QStringLiteral("--title"),
                     title,
                     QStringLiteral("--lang"),
                     QStringLiteral("Delphi"),
                     QStringLiteral("--platform"),
                     QString::fromUtf8("스마트장치")};
    if (!summary.isNull())
        args << QStringLiteral("--summary") << summary;
    if (!url.isNull())
        args << QStringLiteral("--url") << url;
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    const Result r = run(args, input);
    if (!message.isEmpty()) {
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        QCOMPARE(count(db), QStringLiteral("1"));
        return;
    }
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, QByteArray("2\n"));
    QCOMPARE(SqliteRows(db, QStringLiteral("SELECT title, summary, URL, note FROM info WHERE rec=2")),
             QStringList{stored});
    QCOMPARE(SqliteRows(db, QStringLiteral("SELECT lang, platform FROM info WHERE rec=2")),
             QStringList{QString::fromUtf8("Delphi|스마트장치")});
    const QDateTime regday =
        QDateTime::fromString(SqliteRows(db, QStringLiteral("SELECT regday FROM info WHERE rec=2")).value(0),
                              QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QVERIFY(regday.isValid());
    QVERIFY(regday >= before && regday <= QDateTime::currentDateTime().addSecs(1));
}

// Without --db the database beside the program is used; without --lang and
// --platform a new record gets the classes chosen in the options dialog.
void TestCli::addDefaultsFromSettingsAndProgramFolder()
{
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("scrivel-cli"));
    QVERIFY(QFile::copy(cli(), program));
    QVERIFY(QFile::setPermissions(program, QFile::permissions(cli())));
    WriteAll(dir.filePath(QStringLiteral("Scrivel.ini")), "[Data]\r\niLang=6\r\niPlatform=5\r\n");
    const Result r = run({QStringLiteral("add"), QStringLiteral("--title"), QStringLiteral("t")}, "n", program);
    QCOMPARE(r.code, 0);
    QCOMPARE(
        SqliteRows(dir.filePath(QStringLiteral("Scrivel.rdb")), QStringLiteral("SELECT rec, lang, platform FROM info")),
        QStringList{QStringLiteral("1|Java|Linux")});
}

void TestCli::showNoteOnly()
{
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("Scrivel.rdb"));
    QVERIFY(CreateInfoDb(db,
                         {{QStringLiteral("VB"), QString(), QStringLiteral("t"), QString(), Day, QString(),
                           QString::fromUtf8("첫 줄\r\n\r\n셋째 줄")}}));
    const Result note =
        run({QStringLiteral("--db"), db, QStringLiteral("show"), QStringLiteral("1"), QStringLiteral("--note-only")});
    QCOMPARE(note.code, 0);
    QCOMPARE(note.out, QString::fromUtf8("첫 줄\n\n셋째 줄\n").toUtf8());
    const Result all = run({QStringLiteral("--db"), db, QStringLiteral("show"), QStringLiteral("1")});
    QCOMPARE(all.code, 0);
    QCOMPARE(all.out,
             QString::fromUtf8("rec: 1\nlang: VB\nplatform: \ntitle: t\nsummary: \nregday: %1\nURL: \n\n"
                               "첫 줄\n\n셋째 줄\n")
                 .arg(Day)
                 .toUtf8());

    // Keys above 32 bits, as add hands them out after one high rec.
    QVERIFY(SqliteExec(db, QStringLiteral("INSERT INTO info(rec, title, note) VALUES(4294967297, 'high', 'h')")));
    const Result high = run({QStringLiteral("--db"), db, QStringLiteral("show"), QStringLiteral("4294967297"),
                             QStringLiteral("--note-only")});
    QCOMPARE(high.code, 0);
    QCOMPARE(high.out, QByteArray("h\n"));
}

// show --fill prints the note with its placeholders filled, or nothing and
// status 2 naming what has no value; the record stays as stored.
void TestCli::showFill_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QString>("err"); // a part of stderr; empty: nothing there

    const QString show = QStringLiteral("show");
    const QString rec = QStringLiteral("1");
    const QString noteOnly = QStringLiteral("--note-only");
    const QString fill = QStringLiteral("--fill");
    const QByteArray stored = QString::fromUtf8("ssh {{host}} -p {{port:22}}\n# {{이름}} {{host}} {{ x }}\n").toUtf8();
    QTest::newRow("as stored without --fill") << QStringList{show, rec, noteOnly} << 0 << stored << QString();
    QTest::newRow("filled")
        << QStringList{show, rec, noteOnly, fill, QStringLiteral("host=a=b"), fill, QString::fromUtf8("이름=철수")} << 0
        << QString::fromUtf8("ssh a=b -p 22\n# 철수 a=b {{ x }}\n").toUtf8() << QString();
    QTest::newRow("inline form, value over default, header kept")
        << QStringList{show,
                       rec,
                       QStringLiteral("--fill=port=2200"),
                       fill,
                       QStringLiteral("host=h"),
                       fill,
                       QString::fromUtf8("이름=")}
        << 0
        << QString::fromUtf8("rec: 1\nlang: VB\nplatform: \ntitle: t\nsummary: \nregday: %1\nURL: \n\n"
                             "ssh h -p 2200\n#  h {{ x }}\n")
               .arg(Day)
               .toUtf8()
        << QString();
    QTest::newRow("missing values named") << QStringList{show, rec, fill, QStringLiteral("port=1")} << 2 << QByteArray()
                                          << QString::fromUtf8("{{host}}, {{이름}}");
    QTest::newRow("a name the note lacks is said")
        << QStringList{show,
                       rec,
                       noteOnly,
                       fill,
                       QStringLiteral("host=h"),
                       fill,
                       QString::fromUtf8("이름=i"),
                       fill,
                       QStringLiteral("hots=x")}
        << 0 << QString::fromUtf8("ssh h -p 22\n# i h {{ x }}\n").toUtf8() << QStringLiteral("hots");
    QTest::newRow("no equals sign") << QStringList{show, rec, fill, QStringLiteral("host")} << 2 << QByteArray()
                                    << QString::fromUtf8("이름=값");
    QTest::newRow("empty name") << QStringList{show, rec, fill, QStringLiteral("=v")} << 2 << QByteArray()
                                << QString::fromUtf8("이름=값");
    QTest::newRow("a name twice") << QStringList{show, rec,
                                                 fill, QStringLiteral("host=a"),
                                                 fill, QStringLiteral("host=b")}
                                  << 2 << QByteArray() << QString::fromUtf8("두 번");
}

void TestCli::showFill()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QByteArray, out);
    QFETCH(QString, err);
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("Scrivel.rdb"));
    const QString note = QString::fromUtf8("ssh {{host}} -p {{port:22}}\r\n# {{이름}} {{host}} {{ x }}");
    QVERIFY(
        CreateInfoDb(db, {{QStringLiteral("VB"), QString(), QStringLiteral("t"), QString(), Day, QString(), note}}));
    const Result r = run(QStringList{QStringLiteral("--db"), db} + args);
    QCOMPARE(r.code, code);
    QCOMPARE(r.out, out);
    if (err.isEmpty())
        QCOMPARE(r.err, QString());
    else
        QVERIFY2(r.err.contains(err), qPrintable(r.err));
    QCOMPARE(SqliteRows(db, QStringLiteral("SELECT note FROM info")), QStringList{note});
}

// Output that cannot be written (a full device) fails the command.
void TestCli::outputThatCannotBeWritten_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("check") << QStringList{QStringLiteral("check")};
    QTest::newRow("search") << QStringList{QStringLiteral("search")};
    QTest::newRow("search json") << QStringList{QStringLiteral("search"), QStringLiteral("--json")};
    QTest::newRow("show") << QStringList{QStringLiteral("show"), QStringLiteral("1")};
}

void TestCli::outputThatCannotBeWritten()
{
    QFETCH(QStringList, args);
    QProcess p;
    p.setStandardOutputFile(QStringLiteral("/dev/full"));
    p.start(cli(), QStringList{QStringLiteral("--db"), searchDb_} + args);
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 1);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QVERIFY2(err.contains(QString::fromUtf8("출력을 쓰지 못했습니다")), qPrintable(err));
}

// A disk that takes no more bytes: the message names the database, and
// the database is as it was.
void TestCli::fullDiskNamesDatabase_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("input");
    QTest::newRow("add") << QStringList{QStringLiteral("add"), QStringLiteral("--title"), QStringLiteral("t")}
                         << QByteArray("note");
    QTest::newRow("import") << QStringList{QStringLiteral("import"), QStringLiteral("@json")} << QByteArray();
}

void TestCli::fullDiskNamesDatabase()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, input);
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("Scrivel.rdb"));
    QVERIFY(CreateInfoDb(db, searchRows()));
    const QString json = dir.filePath(QStringLiteral("in.json"));
    WriteAll(json, "[{\"title\":\"a\",\"note\":\"b\"}]");
    args.replaceInStrings(QStringLiteral("@json"), json);
    const QByteArray before = ReadAll(db);
    Result r;
    {
        FileSizeLimit full;
        r = run(QStringList{QStringLiteral("--db"), db} + args, input);
    }
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(db), qPrintable(r.err));
    QCOMPARE(ReadAll(db), before);
}

// Every column comes back byte for byte: NULLs and empty texts, CR LF,
// Korean, text outside CP949, control characters, a note of a megabyte
// and values another program stored as numbers.
void TestCli::exportImportRoundTrip()
{
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("from.rdb"));
    QString big;
    for (int i = 0; big.size() < 1024 * 1024; ++i)
        big += QStringLiteral("line %1 of a long note, \"quoted\" \\ tab\there\r\n").arg(i);
    QVERIFY(
        CreateInfoDb(db,
                     {
                         {QStringLiteral("Java"), QStringLiteral("Linux"), QString::fromUtf8("한글 제목"),
                          QString::fromUtf8("요약"), Day, QString::fromUtf8("http://한글.kr/?a=1&b='2'"), big},
                         {QString(), QString(), QStringLiteral("nulls"), QString(), QString(), QString(), QString()},
                         {QStringLiteral(""), QStringLiteral(""), QStringLiteral("empty texts"), QStringLiteral(""),
                          QStringLiteral(""), QStringLiteral(""), QStringLiteral("")},
                         {QString::fromUtf8("웹 및 SQL"), QString::fromUtf8("UNIX 계열"),
                          QString::fromUtf8("outside CP949: 😀 𝄞 ภาษา ǅ \u2028"), QStringLiteral("ctl \x01\x1f\x7f"),
                          Day, QString(), QString::fromUtf8("a\r\nb\rc\nd\r\n")},
                     }));
    QVERIFY(SqliteExec(db,
                       QStringLiteral("INSERT INTO info(lang, title, summary, note) VALUES(42, 'numbers', 1.5, "
                                      "-9007199254740993)")));
    QVERIFY(SqliteExec(db, QStringLiteral("DELETE FROM info WHERE rec=2")));

    const QString out = dir.filePath(QStringLiteral("export"));
    const Result ex = run({QStringLiteral("--db"), db, QStringLiteral("export"), out, QStringLiteral("--format"),
                           QStringLiteral("json")});
    QCOMPARE(ex.code, 0);
    const QString target = dir.filePath(QStringLiteral("to.rdb")); // does not exist yet
    const Result im =
        run({QStringLiteral("--db"), target, QStringLiteral("import"), out + QStringLiteral("/scrivel-export.json")});
    QCOMPARE(im.code, 0);
    QCOMPARE(storedBytes(target), storedBytes(db));
    QCOMPARE(storedBytes(target).size(), 4);
    // New keys: the engine assigns them in the order of the export.
    QCOMPARE(SqliteRows(target, QStringLiteral("SELECT group_concat(rec) FROM info")),
             QStringList{QStringLiteral("1,2,3,4")});
    // A second import adds the same records again after them.
    QCOMPARE(
        run({QStringLiteral("--db"), target, QStringLiteral("import"), out + QStringLiteral("/scrivel-export.json")})
            .code,
        0);
    QCOMPARE(count(target), QStringLiteral("8"));
}

// Every value comes back from the JSON export in the kind it was stored
// in: a whole REAL stays a REAL (not the integer its digits would read as),
// an integer an integer, digits stored as text stay text.
void TestCli::jsonKeepsValueKinds_data()
{
    QTest::addColumn<QString>("value"); // SQL for the value of summary
    QTest::newRow("whole REAL") << QStringLiteral("3.0");
    QTest::newRow("large whole REAL") << QStringLiteral("1e15");
    QTest::newRow("fraction") << QStringLiteral("0.1");
    QTest::newRow("REAL beyond the integers") << QStringLiteral("1e300");
    QTest::newRow("integer") << QStringLiteral("3");
    QTest::newRow("lowest integer") << QStringLiteral("-9223372036854775807 - 1");
    QTest::newRow("digits as text") << QStringLiteral("'3.0'");
}

void TestCli::jsonKeepsValueKinds()
{
    QFETCH(QString, value);
    QTemporaryDir dir;
    // Columns without a declared type keep every value in its own kind.
    const QString table = QStringLiteral("CREATE TABLE info(rec INTEGER PRIMARY KEY AUTOINCREMENT, lang, platform, "
                                         "title, summary, regday, URL, note)");
    const QString db = dir.filePath(QStringLiteral("from.rdb"));
    const QString target = dir.filePath(QStringLiteral("to.rdb"));
    QVERIFY(SqliteExec(db, table));
    QVERIFY(SqliteExec(target, table));
    QVERIFY(SqliteExec(db, QStringLiteral("INSERT INTO info(title, summary) VALUES('t', %1)").arg(value)));
    const QString out = dir.filePath(QStringLiteral("export"));
    QCOMPARE(run({QStringLiteral("--db"), db, QStringLiteral("export"), out, QStringLiteral("--format=json")}).code, 0);
    QCOMPARE(
        run({QStringLiteral("--db"), target, QStringLiteral("import"), out + QStringLiteral("/scrivel-export.json")})
            .code,
        0);
    const QString kind = QStringLiteral("SELECT typeof(summary) || ' ' || quote(summary) FROM info");
    QCOMPARE(SqliteRows(target, kind), SqliteRows(db, kind));
}

// The export reads the table in batches of keys: with gaps in the keys and
// more rows than several batches, every record comes out once, in order.
void TestCli::exportInBatches()
{
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("from.rdb"));
    QVERIFY(CreateInfoDb(db, {}));
    QVERIFY(SqliteExec(db,
                       QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<2345) "
                                      "INSERT INTO info(title, note) SELECT 'r'||i, 'n'||i FROM n")));
    QVERIFY(SqliteExec(db, QStringLiteral("DELETE FROM info WHERE rec % 7 = 0 OR rec BETWEEN 480 AND 1020")));
    const QString out = dir.filePath(QStringLiteral("export"));
    QCOMPARE(run({QStringLiteral("--db"), db, QStringLiteral("export"), out, QStringLiteral("--format=json")}).code, 0);
    const QString target = dir.filePath(QStringLiteral("to.rdb"));
    QCOMPARE(
        run({QStringLiteral("--db"), target, QStringLiteral("import"), out + QStringLiteral("/scrivel-export.json")})
            .code,
        0);
    QCOMPARE(storedBytes(target), storedBytes(db));
    QCOMPARE(count(target), count(db));
}

void TestCli::markdownExport()
{
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("Scrivel.rdb"));
    QVERIFY(CreateInfoDb(
        db,
        {
            {QStringLiteral("Delphi"), QStringLiteral("Win32/64"), QString::fromUtf8("폼 닫기: Close / Free!"),
             QString::fromUtf8("폼을 닫는 두 방법"), Day, QStringLiteral("http://example.org/a?b=\"c\""),
             QStringLiteral("procedure TForm1.Button1Click(Sender: TObject);\r\nbegin\r\n  Close;\r\nend;")},
            {QString::fromUtf8("기타"), QString(), QStringLiteral("   "), QString(), Day, QString(),
             QStringLiteral("a fence inside:\r\n```cpp\r\nint x;\r\n```")},
            {QStringLiteral("C#"), QStringLiteral(".NET"), QStringLiteral("No note"), QString(), Day, QString(),
             QString()},
        }));
    const QString out = dir.filePath(QString::fromUtf8("내보내기"));
    const Result r = run({QStringLiteral("--db"), db, QStringLiteral("export"), out});
    QCOMPARE(r.code, 0);
    const QString expected = QStringLiteral(SCRIVEL_TEST_DATA) + QStringLiteral("/markdown");
    const QStringList names = QDir(expected).entryList(QDir::Files, QDir::Name);
    QCOMPARE(QDir(out).entryList(QDir::Files, QDir::Name), names);
    for (const QString &n : names)
        QCOMPARE(QString::fromUtf8(ReadAll(out + u'/' + n)), QString::fromUtf8(ReadAll(expected + u'/' + n)));
}

// The names an export writes: a symlink there is never written through,
// with or without --force; a file there is replaced only with --force.
void TestCli::exportTargets_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("name"); // the export's file at stake
    QTest::addColumn<bool>("symlink"); // else a plain file of the user
    QTest::addColumn<bool>("force");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("says");
    const QString json = QStringLiteral("scrivel-export.json");
    const QString md = QStringLiteral("00001-t.md");
    for (const auto &[format, name] : {std::pair{QStringLiteral("json"), json}, std::pair{QStringLiteral("md"), md}}) {
        const QByteArray f = format.toLatin1();
        QTest::newRow(f + " symlink") << format << name << true << false << 1 << QString::fromUtf8("심볼릭 링크");
        QTest::newRow(f + " symlink forced") << format << name << true << true << 1 << QString::fromUtf8("심볼릭 링크");
        QTest::newRow(f + " file") << format << name << false << false << 1 << QStringLiteral("--force");
        QTest::newRow(f + " file forced")
            << format << name << false << true << 0 << QString::fromUtf8("1개를 덮어썼습니다");
    }
}

void TestCli::exportTargets()
{
    QFETCH(QString, format);
    QFETCH(QString, name);
    QFETCH(bool, symlink);
    QFETCH(bool, force);
    QFETCH(int, code);
    QFETCH(QString, says);
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("Scrivel.rdb"));
    QVERIFY(
        CreateInfoDb(db,
                     {{QString(), QString(), QStringLiteral("t"), QString(), Day, QString(), QStringLiteral("n")},
                      {QString(), QString(), QStringLiteral("u"), QString(), Day, QString(), QStringLiteral("m")}}));
    const QString out = dir.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    const QString outside = dir.filePath(QStringLiteral("outside.txt"));
    const QByteArray mine = "the user's own file";
    if (symlink) {
        WriteAll(outside, mine);
        QVERIFY(QFile::link(outside, out + u'/' + name));
    } else {
        WriteAll(out + u'/' + name, mine);
    }
    QStringList args{QStringLiteral("--db"), db, QStringLiteral("export"), out, QStringLiteral("--format"), format};
    if (force)
        args << QStringLiteral("--force");
    const Result r = run(args);
    QCOMPARE(r.code, code);
    QVERIFY2(r.err.contains(says), qPrintable(r.err));
    if (symlink) {
        QVERIFY2(r.err.contains(out + u'/' + name), qPrintable(r.err));
        QCOMPARE(ReadAll(outside), mine);
        QVERIFY(QFileInfo(out + u'/' + name).isSymLink());
    } else if (code != 0) {
        QCOMPARE(ReadAll(out + u'/' + name), mine);
    } else {
        QVERIFY(ReadAll(out + u'/' + name) != mine);
        // The same export again asks for --force.
        args.removeLast();
        const Result again = run(args);
        QCOMPARE(again.code, 1);
        QVERIFY2(again.err.contains(QStringLiteral("--force")), qPrintable(again.err));
    }
    if (code != 0) // nothing else was written
        QCOMPARE(QDir(out).entryList(QDir::Files | QDir::System | QDir::Hidden), QStringList{name});
}

// A failed export exits 1 naming the cause, keeps an older export whole and
// removes the folder it made.
void TestCli::failedExportLeavesNothing_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("cause"); // "full": no file may grow; else statements run on the database
    QTest::addColumn<QString>("says");
    const QString untyped = QStringLiteral("DROP TABLE info; CREATE TABLE info(rec INTEGER PRIMARY KEY, lang, "
                                           "platform, title, summary, regday, URL, note); ");
    QTest::newRow("json, disk full") << QStringLiteral("json") << QStringLiteral("full")
                                     << QStringLiteral("scrivel-export.json (");
    QTest::newRow("md, disk full") << QStringLiteral("md") << QStringLiteral("full")
                                   << QStringLiteral("00001-it-s-a-quote.md (");
    QTest::newRow("blob") << QStringLiteral("json") << QStringLiteral("UPDATE info SET title=X'00ff' WHERE rec=1")
                          << QString::fromUtf8("rec 1의 title 값은 BLOB");
    QTest::newRow("CP949 bytes") << QStringLiteral("json")
                                 << QStringLiteral("UPDATE info SET title=CAST(X'C7D1B1DB' AS TEXT) WHERE rec=1")
                                 << QString::fromUtf8("rec 1의 title 값은 UTF-8 텍스트가 아니라");
    QTest::newRow("bad surrogate") << QStringLiteral("json")
                                   << QStringLiteral("UPDATE info SET note=CAST(X'EDA080' AS TEXT) WHERE rec=1")
                                   << QString::fromUtf8("rec 1의 note 값은 UTF-8");
    QTest::newRow("infinite") << QStringLiteral("json")
                              << untyped + QStringLiteral("INSERT INTO info(title, summary) VALUES('t', -9e999)")
                              << QString::fromUtf8("rec 1의 summary 값은 무한대");
}

void TestCli::failedExportLeavesNothing()
{
    QFETCH(QString, format);
    QFETCH(QString, cause);
    QFETCH(QString, says);
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("Scrivel.rdb"));
    QVERIFY(CreateInfoDb(db, searchRows()));
    const bool full = cause == QLatin1String("full");
    if (!full)
        QVERIFY(SqliteExec(db, cause));

    // Into a folder that does not exist yet: it is made, and removed again.
    const QString made = dir.filePath(QStringLiteral("new"));
    const QStringList args{QStringLiteral("--db"),     db,    QStringLiteral("export"), made + QStringLiteral("/sub"),
                           QStringLiteral("--format"), format};
    Result r;
    if (full) {
        FileSizeLimit limit;
        r = run(args);
    } else {
        r = run(args);
    }
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(says), qPrintable(r.err));
    QVERIFY(!QFileInfo::exists(made));

    // Over an older export: it stays as it was.
    const QString old = dir.filePath(QStringLiteral("old"));
    QVERIFY(QDir().mkpath(old));
    const QString oldFile =
        old + (format == QLatin1String("json") ? QStringLiteral("/scrivel-export.json") : QStringLiteral("/00001.md"));
    WriteAll(oldFile, "an older export");
    const QStringList again{QStringLiteral("--db"),     db,     QStringLiteral("export"), old,
                            QStringLiteral("--format"), format, QStringLiteral("--force")};
    if (full) {
        FileSizeLimit limit;
        r = run(again);
    } else {
        r = run(again);
    }
    QCOMPARE(r.code, 1);
    QCOMPARE(ReadAll(oldFile), QByteArray("an older export"));
    QCOMPARE(QDir(old).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(oldFile).fileName()});
}

// Whatever rec holds in a table another program made, every row that
// check counts is exported once, or the export says why not.
void TestCli::exportEveryRow_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("recs");   // rec of row i of 600 (past one batch of 500)
    QTest::addColumn<QString>("titles"); // its title
    // The Markdown export's refusal; "ok": it succeeds; empty: not run (its
    // batches are those of the JSON export, and each of its files is synced).
    QTest::addColumn<QString>("mdSays");
    const QString key = QStringLiteral("rec INTEGER PRIMARY KEY");
    const QString distinct = QStringLiteral("'t'||i");
    QTest::newRow("rec as text") << QStringLiteral("rec") << QStringLiteral("CAST(i AS TEXT)") << distinct
                                 << QStringLiteral("ok");
    QTest::newRow("lowest integer") << key << QStringLiteral("CASE WHEN i=1 THEN -9223372036854775808 ELSE i END")
                                    << distinct << QString();
    QTest::newRow("NULLs and duplicates")
        << QStringLiteral("rec INTEGER") << QStringLiteral("CASE WHEN i%5=0 THEN NULL ELSE i/3 END") << distinct
        << QString();
    // Rows that the Markdown export would write into one file.
    QTest::newRow("same rec, same title") << QStringLiteral("rec INTEGER") << QStringLiteral("i/3")
                                          << QStringLiteral("'same'") << QString::fromUtf8("rec 값이 겹칩니다");
}

void TestCli::exportEveryRow()
{
    QFETCH(QString, table);
    QFETCH(QString, recs);
    QFETCH(QString, titles);
    QFETCH(QString, mdSays);
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("Scrivel.rdb"));
    QVERIFY(SqliteExec(db,
                       QStringLiteral("CREATE TABLE info(%1, lang TEXT, platform TEXT, title TEXT, "
                                      "summary TEXT, regday TEXT, URL TEXT, note TEXT)")
                           .arg(table)));
    QVERIFY(SqliteExec(db,
                       QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<600) "
                                      "INSERT INTO info(rec, title, note) SELECT %1, %2, 'n'||i FROM n")
                           .arg(recs, titles)));
    const Result check = run({QStringLiteral("--db"), db, QStringLiteral("check")});
    QVERIFY2(check.out.contains(QString::fromUtf8("레코드: 600개").toUtf8()), check.out.constData());

    const QString out = dir.filePath(QStringLiteral("json"));
    const Result ex = run({QStringLiteral("--db"), db, QStringLiteral("export"), out, QStringLiteral("--format=json")});
    QCOMPARE(ex.code, 0);
    QVERIFY2(ex.err.contains(QString::fromUtf8("레코드 600개")), qPrintable(ex.err));
    const QString target = dir.filePath(QStringLiteral("to.rdb"));
    QCOMPARE(
        run({QStringLiteral("--db"), target, QStringLiteral("import"), out + QStringLiteral("/scrivel-export.json")})
            .code,
        0);
    const QString rows = QStringLiteral("SELECT title||'|'||note FROM info ORDER BY rowid");
    QCOMPARE(SqliteRows(target, rows), SqliteRows(db, rows));

    if (mdSays.isEmpty())
        return;
    const QString md = dir.filePath(QStringLiteral("md"));
    const Result mr = run({QStringLiteral("--db"), db, QStringLiteral("export"), md});
    if (mdSays == QLatin1String("ok")) {
        QCOMPARE(mr.code, 0);
        QCOMPARE(QDir(md).entryList(QDir::Files).size(), 600);
    } else {
        QCOMPARE(mr.code, 1);
        QVERIFY2(mr.err.contains(mdSays), qPrintable(mr.err));
        QVERIFY(!QFileInfo::exists(md));
    }
}

void TestCli::badImportAddsNothing_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message");
    QTest::newRow("broken json") << QByteArray("[{\"title\":\"a\",\"note\":\"b\"},") << QString::fromUtf8("JSON 형식");
    QTest::newRow("not a list") << QByteArray("{\"title\":\"a\"}") << QString::fromUtf8("배열");
    QTest::newRow("missing title") << QByteArray("[{\"title\":\"ok\",\"note\":\"n\"},{\"rec\":7,\"note\":\"x\"}]")
                                   << QString::fromUtf8("2번째 레코드(rec 7): title 필드가 없습니다");
    QTest::newRow("null title") << QByteArray("[{\"title\":null}]") << QString::fromUtf8("1번째 레코드: title");
    QTest::newRow("title a number") << QByteArray("[{\"title\":\"ok\"},{\"title\":\"ok\"},{\"title\":5}]")
                                    << QString::fromUtf8("3번째 레코드: title 필드는 문자열");
    QTest::newRow("note a list") << QByteArray("[{\"title\":\"ok\",\"note\":[\"x\"]}]")
                                 << QString::fromUtf8("1번째 레코드: note 필드는");
    QTest::newRow("record not an object")
        << QByteArray("[{\"title\":\"ok\"},\"text\"]") << QString::fromUtf8("2번째 레코드가 객체가 아닙니다");
    QTest::newRow("unknown field") << QByteArray("[{\"title\":\"ok\",\"titel\":\"x\"}]")
                                   << QString::fromUtf8("알 수 없는 필드 titel");
    // What is not JSON is refused, naming the byte where it stops being JSON.
    const QString notJson = QString::fromUtf8("JSON 형식이 잘못되었습니다: %1 (위치 %2)");
    QTest::newRow("control character") << QByteArray("[{\"title\":\"a\x01z\"}]") << notJson.arg(u"@file", u"12");
    QTest::newRow("line feed in a string") << QByteArray("[{\"title\":\"a\nz\"}]") << notJson.arg(u"@file", u"12");
    QTest::newRow("unknown escape") << QByteArray("[{\"title\":\"a\\qz\"}]") << notJson.arg(u"@file", u"12");
    QTest::newRow("lone high surrogate") << QByteArray("[{\"title\":\"\\ud800\"}]") << notJson.arg(u"@file", u"11");
    QTest::newRow("bytes that are not UTF-8")
        << QByteArray("[{\"title\":\"\xc7\xd1\"}]") << notJson.arg(u"@file", u"11");
    QTest::newRow("trailing comma") << QByteArray("[{\"title\":\"a\"},]") << notJson.arg(u"@file", u"15");
    QTest::newRow("comment") << QByteArray("[{\"title\":\"a\"}] // c") << notJson.arg(u"@file", u"16");
    QTest::newRow("NaN") << QByteArray("[{\"title\":\"a\",\"note\":NaN}]") << notJson.arg(u"@file", u"21");
    QTest::newRow("number too large") << QByteArray("[{\"title\":\"a\",\"note\":1e999}]")
                                      << notJson.arg(u"@file", u"21");
    // JSON, but no text the window could hold, or no export.
    QTest::newRow("lone low surrogate") << QByteArray("[{\"title\":\"\\udc00\"}]")
                                        << QString::fromUtf8("1번째 레코드: title 필드에 짝이 없는 서로게이트");
    QTest::newRow("field twice") << QByteArray("[{\"title\":\"a\",\"title\":\"b\"}]")
                                 << QString::fromUtf8("1번째 레코드: title 필드가 두 번 나옵니다");
    QTest::newRow("true") << QByteArray("[{\"title\":\"a\",\"note\":true}]")
                          << QString::fromUtf8("1번째 레코드: note 필드는 문자열이나 null");
    QTest::newRow("a number alone") << QByteArray("5") << QString::fromUtf8("배열");
}

void TestCli::badImportAddsNothing()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("Scrivel.rdb"));
    QVERIFY(CreateInfoDb(db, searchRows()));
    const QByteArray before = ReadAll(db);
    const QString file = dir.filePath(QStringLiteral("bad.json"));
    WriteAll(file, content);
    const Result r = run({QStringLiteral("--db"), db, QStringLiteral("import"), file});
    QCOMPARE(r.code, 1);
    message.replace(QStringLiteral("@file"), file);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    QVERIFY2(r.err.contains(QString::fromUtf8("아무것도 추가하지 않았습니다")), qPrintable(r.err));
    QCOMPARE(ReadAll(db), before);
}

// A path is put into a message once: placeholders in it stay as written.
void TestCli::importMessageKeepsPath()
{
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("Scrivel.rdb"));
    QVERIFY(CreateInfoDb(db, searchRows()));
    const QString file = dir.filePath(QStringLiteral("100%1 %2 done.json"));
    WriteAll(file, "[{\"title\":\"a\",");
    const Result r = run({QStringLiteral("--db"), db, QStringLiteral("import"), file});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(QString::fromUtf8("JSON 형식이 잘못되었습니다: %1 (위치 ").arg(file)), qPrintable(r.err));
    QCOMPARE(count(db), QStringLiteral("8"));
}

// Other tools' collections: recognised or named with --from, previewed
// with --dry-run (nothing written), imported whole or not at all; our own
// JSON keeps its import. "@db" is a collection of eight records, "@data/"
// the importers' fixtures; a row with "again" runs its command once before.
void TestCli::importFromOtherTools_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("again");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("says"); // on stdout for success, else on stderr
    QTest::addColumn<int>("added");

    const QString db = QStringLiteral("@db");
    const QString import = QStringLiteral("import");
    QTest::newRow("preview writes nothing")
        << QStringList{db, import, QStringLiteral("--dry-run"), QStringLiteral("@data/masscode-v3/db.json")} << false
        << 0 << QString::fromUtf8("추가할 레코드: 2개 (아직 아무것도 쓰지 않았습니다)") << 0;
    QTest::newRow("recognised and imported") << QStringList{db, import, QStringLiteral("@data/cherrytree.ctd")} << false
                                             << 0 << QString::fromUtf8("추가한 레코드: 2개") << 2;
    QTest::newRow("named format, classes from the options")
        << QStringList{db,
                       import,
                       QStringLiteral("--from"),
                       QStringLiteral("masscode"),
                       QStringLiteral("--lang"),
                       QStringLiteral("Java"),
                       QStringLiteral("--platform"),
                       QStringLiteral("DB"),
                       QStringLiteral("@data/masscode-v3/db.json")}
        << false << 0 << QString::fromUtf8("언어별: VC++ 1, Java 1") << 2;
    QTest::newRow("a second import skips the duplicates")
        << QStringList{db, import, QStringLiteral("@data/pet/snippet.toml")} << true << 0
        << QString::fromUtf8("건너뛴 항목: 이미 있는 레코드 2") << 2;
    QTest::newRow("duplicates when asked")
        << QStringList{db, import, QStringLiteral("--allow-duplicates"), QStringLiteral("@data/pet/snippet.toml")}
        << true << 0 << QString::fromUtf8("추가한 레코드: 2개") << 4;
    QTest::newRow("bad source adds nothing")
        << QStringList{db, import, QStringLiteral("@data/bad/truncated.jex")} << false << 1
        << QString::fromUtf8("truncated.jex: tar 파일이 잘못되었거나 잘렸습니다") << 0;
    QTest::newRow("unknown content") << QStringList{db, import, QStringLiteral("@data/cherrytree-ctb.sql")} << false
                                     << 1 << QString::fromUtf8("어떤 형식인지 알 수 없습니다") << 0;
    QTest::newRow("unknown format name") << QStringList{db, import, QStringLiteral("--from"),
                                                        QStringLiteral("evernote"), QStringLiteral("x")}
                                         << false << 2
                                         << QString::fromUtf8("알 수 없는 형식: evernote (scrivel, masscode,") << 0;
    QTest::newRow("our JSON takes no classes")
        << QStringList{db, import, QStringLiteral("--lang"), QStringLiteral("Java"), QStringLiteral("@json")} << false
        << 2 << QString::fromUtf8("--lang은 Scrivel의 JSON에는 쓰지 않습니다") << 0;
    QTest::newRow("our JSON previewed") << QStringList{db, import, QStringLiteral("--dry-run"), QStringLiteral("@json")}
                                        << false << 0 << QString::fromUtf8("추가할 레코드: 1개") << 0;
    // The same preview as any other source: the classes and the samples.
    QTest::newRow("our JSON previewed like other sources")
        << QStringList{db, import, QStringLiteral("--dry-run"), QStringLiteral("@json")} << false << 0
        << QString::fromUtf8("저장될 모습 (처음 1개):\n[1] 제목: mine") << 0;
}

void TestCli::importFromOtherTools()
{
    QFETCH(QStringList, args);
    QFETCH(bool, again);
    QFETCH(int, code);
    QFETCH(QString, says);
    QFETCH(int, added);
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("Scrivel.rdb"));
    QVERIFY(CreateInfoDb(db, searchRows()));
    const QString json = dir.filePath(QStringLiteral("scrivel-export.json"));
    WriteAll(json, "[{\"title\":\"mine\",\"note\":\"kept as it is\"}]");
    for (QString &a : args) {
        if (a == QLatin1String("@db"))
            a = QStringLiteral("--db=") + db;
        else if (a == QLatin1String("@json"))
            a = json;
        else if (a.startsWith(QLatin1String("@data/")))
            a = QStringLiteral(SCRIVEL_TEST_DATA "/import/") + a.mid(6);
    }
    if (again)
        QCOMPARE(run(args).code, 0);
    const QByteArray before = ReadAll(db);
    const Result r = run(args);
    QCOMPARE(r.code, code);
    const QString text = code == 0 ? QString::fromUtf8(r.out) : r.err;
    QVERIFY2(text.contains(says), qPrintable(text));
    QCOMPARE(count(db), QString::number(8 + added));
    if (code != 0 || args.contains(QStringLiteral("--dry-run")))
        QCOMPARE(ReadAll(db), before);
    if (args.contains(QStringLiteral("--platform")))
        QCOMPARE(SqliteRows(db, QStringLiteral("SELECT DISTINCT platform FROM info WHERE rec > 8")),
                 QStringList{QStringLiteral("DB")});
}

void TestCli::backupDuringAnotherWrite()
{
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("Scrivel.rdb"));
    QVERIFY(CreateInfoDb(db, searchRows()));
    HeldConnection other(db);
    QVERIFY(other.Exec(QStringLiteral("BEGIN IMMEDIATE")));
    QVERIFY(other.Exec(QStringLiteral("INSERT INTO info(title) VALUES('not yet')")));
    const QString copy = dir.filePath(QStringLiteral("copy.rdb"));
    const Result r = run({QStringLiteral("--db"), db, QStringLiteral("backup"), copy});
    QCOMPARE(r.code, 0);
    QVERIFY(other.Exec(QStringLiteral("COMMIT")));
    QCOMPARE(SqliteRows(copy, QStringLiteral("PRAGMA integrity_check")), QStringList{QStringLiteral("ok")});
    QCOMPARE(storedBytes(copy), storedBytes(dir.filePath(QStringLiteral("Scrivel.rdb"))).mid(0, 8));

    // An existing copy is kept unless --force.
    const QByteArray first = ReadAll(copy);
    const Result again = run({QStringLiteral("--db"), db, QStringLiteral("backup"), copy});
    QCOMPARE(again.code, 1);
    QVERIFY2(again.err.contains(QString::fromUtf8("이미 있습니다")), qPrintable(again.err));
    QCOMPARE(ReadAll(copy), first);
    QCOMPARE(run({QStringLiteral("--db"), db, QStringLiteral("backup"), copy, QStringLiteral("--force")}).code, 0);
    QCOMPARE(count(copy), QStringLiteral("9"));
}

// The window has the database open (its list loaded) while the copy runs.
void TestCli::backupWhileWindowRuns()
{
    const QString exe = qEnvironmentVariable("SCRIVEL_EXE");
    QVERIFY(!exe.isEmpty());
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("program"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("run"))));
    QVERIFY(QFile::setPermissions(dir.filePath(QStringLiteral("run")),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    QVERIFY(QFile::copy(exe, folder + QStringLiteral("/Scrivel")));
    QVERIFY(QFile::setPermissions(folder + QStringLiteral("/Scrivel"), QFile::permissions(exe)));
    const QString db = folder + QStringLiteral("/Scrivel.rdb");
    QVERIFY(CreateInfoDb(db, searchRows()));

    QProcess window;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("run")));
    env.insert(QStringLiteral("HOME"), dir.path());
    window.setProcessEnvironment(env);
    window.setWorkingDirectory(folder);
    window.start(folder + QStringLiteral("/Scrivel"), {});
    QVERIFY(window.waitForStarted(10000));
    QVERIFY(!window.waitForFinished(2000)); // up, list loaded

    QVERIFY(SqliteExec(db, QStringLiteral("INSERT INTO info(title, note) VALUES('while running', 'n')")));
    const QString copy = dir.filePath(QStringLiteral("copy.rdb"));
    const Result r = run({QStringLiteral("--db"), db, QStringLiteral("backup"), copy});
    QCOMPARE(window.state(), QProcess::Running);
    window.kill();
    window.waitForFinished(5000);
    QCOMPARE(r.code, 0);
    QCOMPARE(SqliteRows(copy, QStringLiteral("PRAGMA integrity_check")), QStringList{QStringLiteral("ok")});
    QCOMPARE(storedBytes(copy), storedBytes(db));
    QCOMPARE(count(copy), QStringLiteral("9"));
}

// While another program holds the write lock the command waits a few
// seconds, then fails with a clear message and writes nothing.
void TestCli::waitsForLockThenFails()
{
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("Scrivel.rdb"));
    QVERIFY(CreateInfoDb(db, searchRows()));
    HeldConnection other(db);
    QVERIFY(other.Exec(QStringLiteral("BEGIN EXCLUSIVE")));
    QElapsedTimer t;
    t.start();
    const Result r =
        run({QStringLiteral("--db"), db, QStringLiteral("add"), QStringLiteral("--title"), QStringLiteral("t")}, "n");
    QVERIFY(t.elapsed() >= 2500);
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(QString::fromUtf8("사용 중")), qPrintable(r.err));
    QVERIFY(other.Exec(QStringLiteral("ROLLBACK")));
    QCOMPARE(count(db), QStringLiteral("8"));

    // A lock released within the wait: the command goes through.
    QVERIFY(other.Exec(QStringLiteral("BEGIN EXCLUSIVE")));
    QProcess p;
    p.start(cli(), {QStringLiteral("--db"), db, QStringLiteral("add"), QStringLiteral("--title"), QStringLiteral("t")});
    QVERIFY(p.waitForStarted());
    p.write("n");
    p.closeWriteChannel();
    QTest::qWait(500);
    QVERIFY(other.Exec(QStringLiteral("COMMIT")));
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitCode(), 0);
    QCOMPARE(count(db), QStringLiteral("9"));
}

// A writer that ended in the middle of a commit left a journal that must
// be rolled back: the read-only commands roll it back and read the records
// as they were before that write.
void TestCli::readAfterCrashedWriter_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("says");
    QTest::newRow("check") << QStringList{QStringLiteral("check")} << QString::fromUtf8("레코드: 8개");
    QTest::newRow("search") << QStringList{QStringLiteral("search"), QStringLiteral("needle"), QStringLiteral("--in"),
                                           QStringLiteral("note")}
                            << QString::fromUtf8("under_score");
    QTest::newRow("show") << QStringList{QStringLiteral("show"), QStringLiteral("1"), QStringLiteral("--note-only")}
                          << QStringLiteral("plain");
}

void TestCli::readAfterCrashedWriter()
{
    QFETCH(QStringList, args);
    QFETCH(QString, says);
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("Scrivel.rdb"));
    QVERIFY(CreateInfoDb(db, searchRows()));
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // A cache of a few pages spills the change into the file before
        // the commit; the process ends without committing or closing.
        sqlite3 *c = nullptr;
        if (sqlite3_open(QFile::encodeName(db).constData(), &c) != SQLITE_OK)
            _exit(1);
        const int rc = sqlite3_exec(c,
                                    "PRAGMA cache_size=2; BEGIN; "
                                    "UPDATE info SET note=hex(randomblob(3000)); "
                                    "INSERT INTO info(title) SELECT hex(randomblob(3000)) FROM info;",
                                    nullptr, nullptr, nullptr);
        _exit(rc == SQLITE_OK ? 0 : 2);
    }
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    QCOMPARE(WEXITSTATUS(status), 0);
    QVERIFY(QFileInfo(db + QStringLiteral("-journal")).size() > 0);

    const Result r = run(QStringList{QStringLiteral("--db"), db} + args);
    QCOMPARE(r.code, 0);
    QVERIFY2(QString::fromUtf8(r.out).contains(says), r.out.constData());
    QCOMPARE(count(db), QStringLiteral("8"));
}

QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
