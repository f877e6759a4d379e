// scrivel-cli sync between two collections ("two machines") through a bare
// repository on the local disk: the scenarios as one table, odd notes byte
// for byte, an unreachable remote, the running window, a round killed at
// each of its git steps, a seeded run of random steps; then a remote that
// pushes hostile files, a remote whose branch goes away, the round's lock,
// and the messages of rounds that fail.
#include "TestSupport.h"
#include "platform/InstanceLock.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

struct Result {
    int code = -1;
    QString out, err;
};

const QString Conflict = QString::fromUtf8("[충돌] ");

class Machines {
public:
    explicit Machines(const QString &root) : root_(root)
    {
        QDir().mkpath(root + QStringLiteral("/A"));
        QDir().mkpath(root + QStringLiteral("/B"));
        QProcess::execute(QStringLiteral("git"),
                          {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("--bare"), Remote()});
    }
    QString Remote() const { return root_ + QStringLiteral("/remote.git"); }
    QString Db(const QString &m) const { return root_ + u'/' + m + QStringLiteral("/Scrivel.rdb"); }

    Result Cli(const QString &m, const QStringList &args, const QProcessEnvironment &env = {}) const
    {
        QProcess p;
        if (!env.isEmpty())
            p.setProcessEnvironment(env);
        p.start(qEnvironmentVariable("SCRIVEL_CLI"), QStringList{QStringLiteral("--db"), Db(m)} + args);
        Result r;
        if (!p.waitForFinished(120000)) {
            p.kill();
            p.waitForFinished();
            return r;
        }
        r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

    bool Exec(const QString &m, const QString &sql) const
    {
        return (QFileInfo::exists(Db(m)) || CreateInfoDb(Db(m), {})) && SqliteExec(Db(m), sql);
    }

    // The records as "title=note"; a conflict record's note without the
    // lines that say where it came from.
    QStringList Records(const QString &m) const
    {
        QStringList rows = SqliteRows(Db(m),
                                      QStringLiteral("SELECT coalesce(title, '') || '=' || coalesce(note, '') "
                                                     "FROM info ORDER BY title, note"));
        for (QString &r : rows) {
            if (r.startsWith(Conflict)) {
                const qsizetype eq = r.indexOf(u'=');
                const qsizetype body = r.indexOf(QStringLiteral("\r\n\r\n"), eq);
                r = r.left(eq + 1) + (body < 0 ? QStringLiteral("<no origin>") : r.mid(body + 4));
            }
        }
        rows.sort();
        return rows;
    }

    // Every stored byte and type but rec's, in an order both machines share.
    QStringList Bytes(const QString &m) const
    {
        QStringList rows = SqliteRows(
            Db(m),
            QStringLiteral("SELECT hex(lang)||typeof(lang), hex(platform)||typeof(platform), "
                           "hex(title)||typeof(title), hex(summary)||typeof(summary), hex(regday)||typeof(regday), "
                           "hex(URL)||typeof(URL), hex(note)||typeof(note) FROM info"));
        rows.sort();
        return rows;
    }

private:
    QString root_;
};

QString sqlText(const QString &s)
{
    QString t = s;
    return u'\'' + t.replace(u'\'', QStringLiteral("''")) + u'\'';
}

// Runs a shell script in DIR; its exit code.
int shell(const QString &dir, const QString &script, const QProcessEnvironment &env = {})
{
    QProcess p;
    p.setWorkingDirectory(dir);
    if (!env.isEmpty())
        p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral("sh"), {QStringLiteral("-ec"), script});
    if (!p.waitForFinished(120000))
        return -1;
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

} // namespace

class TestSync : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void scenarios_data();
    void scenarios();
    void oddNotesByteForByte();
    void roundKeepsTheSearchIndexCurrent();
    void unreachableRemoteChangesNothing();
    void refusedWhileWindowRuns();
    void badUsage();
    void killedRoundRecovers_data();
    void killedRoundRecovers();
    void randomSteps();
    void arrivalsInRegistrationOrder();
    void hostileRemote_data();
    void hostileRemote();
    void mergeKeepsTheRemotesOtherEntries();
    void remoteBranchGone_data();
    void remoteBranchGone();
    void oneRoundPerCollection();
    void liveGitKeepsItsLock();
    void failedRoundsSayWhy();
    void conflictCopyKeepsTheWholeTitle();

private:
    QTemporaryDir runtime_;
};

void TestSync::initTestCase()
{
    QVERIFY(!qEnvironmentVariable("SCRIVEL_CLI").isEmpty());
    // A lock folder of its own: a window another test starts never stops a
    // round here, and the test itself stands in for the window.
    QVERIFY(QFile::setPermissions(runtime_.path(),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_.path()));
    qputenv("HOME", QFile::encodeName(runtime_.path()));
    qputenv("GIT_CONFIG_NOSYSTEM", "1");
}

// Steps: "A add TITLE NOTE", "A edit TITLE NOTE", "A summary TITLE TEXT",
// "A del TITLE", "A init",
// "A sync", "A save" / "A restore" (a copy of the database put back later).
void TestSync::scenarios_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("expected"); // both machines, "title=note"
    const auto s = [](const char *text) { return QString::fromUtf8(text).split(u';', Qt::SkipEmptyParts); };
    const QString c = Conflict;
    QTest::newRow("add flows") << s("A add x 1;A init;B init;B add y 2;B sync;A sync")
                               << QStringList{QStringLiteral("x=1"), QStringLiteral("y=2")};
    QTest::newRow("edit flows to the other")
        << s("A add x 1;A init;B init;A edit x 2;A sync;B sync") << QStringList{QStringLiteral("x=2")};
    QTest::newRow("edit flows back") << s("A add x 1;A init;B init;B edit x 3;B sync;A sync")
                                     << QStringList{QStringLiteral("x=3")};
    QTest::newRow("delete flows") << s("A add x 1;A add y 1;A init;B init;B del x;B sync;A sync")
                                  << QStringList{QStringLiteral("y=1")};
    QTest::newRow("both edit: one conflict record")
        << s("A add x 1;A init;B init;A edit x a;B edit x b;A sync;B sync;A sync")
        << QStringList{c + QStringLiteral("x=a"), QStringLiteral("x=b")};
    QTest::newRow("both edit alike: no conflict")
        << s("A add x 1;A init;B init;A edit x a;B edit x a;A sync;B sync;A sync")
        << QStringList{QStringLiteral("x=a")};
    QTest::newRow("edit against a later delete")
        << s("A add x 1;A init;B init;A edit x e;A sync;B del x;B sync;A sync") << QStringList{QStringLiteral("x=e")};
    QTest::newRow("delete against a later edit")
        << s("A add x 1;A init;B init;A del x;A sync;B edit x e;B sync;A sync") << QStringList{QStringLiteral("x=e")};
    QTest::newRow("delete on both") << s("A add x 1;A add y 1;A init;B init;A del x;B del x;A sync;B sync;A sync")
                                    << QStringList{QStringLiteral("y=1")};
    QTest::newRow("union on init, equal records once")
        << s("A add x 1;A add y 2;B add x 1;B add z 3;A init;B init;A sync")
        << QStringList{QStringLiteral("x=1"), QStringLiteral("y=2"), QStringLiteral("z=3")};
    QTest::newRow("a restored backup deletes nothing")
        << s("A add x 1;A add y 1;A init;B init;A save;A del y;A add w 1;A sync;B sync;A restore;A sync;B sync;A sync")
        << QStringList{QStringLiteral("w=1"), QStringLiteral("x=1"), QStringLiteral("y=1")};
    QTest::newRow("a restored backup reverts no edit of the other machine")
        << s("A add x 1;A add y 1;A init;B init;A save;B edit x 2;B sync;A sync;A restore;A sync;B sync;A sync")
        << QStringList{QStringLiteral("x=2"), QStringLiteral("y=1")};
    QTest::newRow("an edit after a restore is a conflict, not a revert")
        << s("A add x 1;A add y 1;A init;B init;A save;B edit x 2;B edit y 2;B sync;A sync;A restore;A edit x 3;"
             "A sync;B sync;A sync")
        << QStringList{c + QStringLiteral("x=2"), QStringLiteral("x=3"), QStringLiteral("y=2")};
    QTest::newRow("edits after a restore to exactly the reverted records are conflicts")
        << s("A add x 1;A add y 1;A init;B init;A save;B edit x 2;B sync;A sync;A restore;A edit x 3;"
             "A sync;B sync;A sync")
        << QStringList{c + QStringLiteral("x=2"), QStringLiteral("x=3"), QStringLiteral("y=1")};
    QTest::newRow("union: a summary of its own is a conflict")
        << s("A add x 1;B add x 1;B summary x s;A init;B init;A sync")
        << QStringList{c + QStringLiteral("x=1"), QStringLiteral("x=1")};
    QTest::newRow("a file copied from the other machine")
        << s("A add x 1;A init;B init;B add y 1;B sync;A sync;A del x;A save;B restore-from-A;B sync;A sync;B sync")
        << QStringList{QStringLiteral("y=1")};
}

void TestSync::scenarios()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, expected);
    QTemporaryDir dir;
    Machines m(dir.path());
    for (const QString &step : steps) {
        const QStringList w = step.split(u' ');
        const QString &who = w[0], &op = w[1];
        if (op == QLatin1String("add")) {
            // Registration times differ by title, so equal records are equal.
            QVERIFY(m.Exec(who,
                           QStringLiteral("INSERT INTO info(title, note, regday) VALUES(%1, %2, %3)")
                               .arg(sqlText(w[2]), sqlText(w[3]), sqlText(QStringLiteral("2024-01-01 ") + w[2]))));
        } else if (op == QLatin1String("edit")) {
            QVERIFY(m.Exec(who,
                           QStringLiteral("UPDATE info SET note=%2 WHERE title=%1").arg(sqlText(w[2]), sqlText(w[3]))));
        } else if (op == QLatin1String("summary")) {
            QVERIFY(m.Exec(
                who, QStringLiteral("UPDATE info SET summary=%2 WHERE title=%1").arg(sqlText(w[2]), sqlText(w[3]))));
        } else if (op == QLatin1String("del")) {
            QVERIFY(m.Exec(who, QStringLiteral("DELETE FROM info WHERE title=%1").arg(sqlText(w[2]))));
        } else if (op == QLatin1String("save")) {
            QFile::remove(dir.filePath(QStringLiteral("saved.rdb")));
            QVERIFY(QFile::copy(m.Db(who), dir.filePath(QStringLiteral("saved.rdb"))));
        } else if (op == QLatin1String("restore") || op == QLatin1String("restore-from-A")) {
            QVERIFY(QFile::remove(m.Db(who)));
            QVERIFY(QFile::copy(op == QLatin1String("restore") ? dir.filePath(QStringLiteral("saved.rdb"))
                                                               : m.Db(QStringLiteral("A")),
                                m.Db(who)));
        } else {
            const QStringList args = op == QLatin1String("init")
                ? QStringList{QStringLiteral("sync"), QStringLiteral("init"), m.Remote()}
                : QStringList{QStringLiteral("sync")};
            const Result r = m.Cli(who, args);
            QVERIFY2(r.code == 0, qPrintable(step + u'\n' + r.err));
        }
    }
    // One round more on each, as any user would end: nothing changes.
    for (const char *who : {"B", "A"})
        QCOMPARE(m.Cli(QString::fromLatin1(who), {QStringLiteral("sync")}).code, 0);
    QCOMPARE(m.Records(QStringLiteral("A")), expected);
    QCOMPARE(m.Records(QStringLiteral("B")), expected);
    QCOMPARE(m.Bytes(QStringLiteral("A")), m.Bytes(QStringLiteral("B")));
    const Result status = m.Cli(QStringLiteral("A"), {QStringLiteral("sync"), QStringLiteral("status")});
    QCOMPARE(status.code, 0);
    QVERIFY2(status.out.contains(QString::fromUtf8("보낼 변경: 추가 0, 수정 0, 삭제 0")), qPrintable(status.out));
}

// Notes and fields no text tool would keep: CR LF, NUL, bytes that are not
// UTF-8, NULL and empty values; edited on the other machine and back.
void TestSync::oddNotesByteForByte()
{
    QTemporaryDir dir;
    Machines m(dir.path());
    QVERIFY(m.Exec(
        QStringLiteral("A"),
        QStringLiteral("INSERT INTO info(title, summary, URL, lang, platform, regday, note) VALUES"
                       "('crlf', '', NULL, 'Java', NULL, '2024-01-01', 'a' || char(13,10) || 'b' || char(13,10)),"
                       "(CAST(X'41FF0A42' AS TEXT), char(9), 'u', '', '', NULL, CAST(X'6100620D' AS TEXT)),"
                       "('bad', NULL, NULL, NULL, NULL, NULL, CAST(X'C328FFFE' AS TEXT)),"
                       "('null note', ' s ', '\"\"', '|', ':: YQ==', '---', NULL),"
                       "('empty note', NULL, NULL, NULL, NULL, NULL, '')")));
    const QStringList before = m.Bytes(QStringLiteral("A"));
    QCOMPARE(m.Cli(QStringLiteral("A"), {QStringLiteral("sync"), QStringLiteral("init"), m.Remote()}).code, 0);
    QCOMPARE(m.Cli(QStringLiteral("B"), {QStringLiteral("sync"), QStringLiteral("init"), m.Remote()}).code, 0);
    QCOMPARE(m.Bytes(QStringLiteral("B")), before);
    QCOMPARE(m.Bytes(QStringLiteral("A")), before);
    // The CR LF note stands in its file as it is, for git to merge by line.
    bool found = false;
    for (const QFileInfo &f : QDir(dir.filePath(QStringLiteral("A/Sync/records"))).entryInfoList(QDir::Files))
        found = found || ReadAll(f.filePath()).endsWith("---\na\r\nb\r\n");
    QVERIFY(found);

    QVERIFY(m.Exec(QStringLiteral("B"), QStringLiteral("UPDATE info SET note=note || CAST(X'00FF' AS TEXT)")));
    const QStringList edited = m.Bytes(QStringLiteral("B"));
    QVERIFY(edited != before);
    QCOMPARE(m.Cli(QStringLiteral("B"), {QStringLiteral("sync")}).code, 0);
    QCOMPARE(m.Cli(QStringLiteral("A"), {QStringLiteral("sync")}).code, 0);
    QCOMPARE(m.Bytes(QStringLiteral("A")), edited);
}

// The records a round stores and deletes go into the search index in the
// same step: an index built before the round is still current after it,
// both when a collection joins and when it takes in the other's changes.
void TestSync::roundKeepsTheSearchIndexCurrent()
{
    QTemporaryDir dir;
    Machines m(dir.path());
    const QString a = QStringLiteral("A"), b = QStringLiteral("B");
    for (const char *title : {"keep", "edit", "drop"})
        QVERIFY(m.Exec(a,
                       QStringLiteral("INSERT INTO info(title, note, regday) VALUES('%1', 'old', '2024-01-01 %1')")
                           .arg(QLatin1String(title))));
    QVERIFY(m.Exec(b, QStringLiteral("INSERT INTO info(title, note, regday) VALUES('mine', 'b', '2024-01-02')")));
    QVERIFY(BuildSearchIndex(m.Db(b)));
    QCOMPARE(m.Cli(a, {QStringLiteral("sync"), QStringLiteral("init"), m.Remote()}).code, 0);
    QCOMPARE(m.Cli(b, {QStringLiteral("sync"), QStringLiteral("init"), m.Remote()}).code, 0);
    QCOMPARE(m.Records(b).size(), 4);
    QVERIFY(SearchIndexCurrent(m.Db(b)));

    QVERIFY(m.Exec(a, QStringLiteral("UPDATE info SET note='giraffe neck' WHERE title='edit'")));
    QVERIFY(
        m.Exec(a, QStringLiteral("INSERT INTO info(title, note, regday) VALUES('new', 'giraffe calf', '2024-01-03')")));
    QVERIFY(m.Exec(a, QStringLiteral("DELETE FROM info WHERE title='drop'")));
    QCOMPARE(m.Cli(a, {QStringLiteral("sync")}).code, 0);
    QCOMPARE(m.Cli(b, {QStringLiteral("sync")}).code, 0);
    QVERIFY(SearchIndexCurrent(m.Db(b)));
    const Result found =
        m.Cli(b, {QStringLiteral("search"), QStringLiteral("giraffe"), QStringLiteral("--in"), QStringLiteral("note")});
    QCOMPARE(found.code, 0);
    QStringList titles;
    for (const QString &line : found.out.split(u'\n', Qt::SkipEmptyParts))
        titles << line.section(u'\t', 1, 1);
    titles.sort();
    QCOMPARE(titles, (QStringList{QStringLiteral("edit"), QStringLiteral("new")}));
}

// A remote that cannot be reached: exit 1 with git's reason, the collection
// as it was, and an init that leaves no folder behind.
void TestSync::unreachableRemoteChangesNothing()
{
    QTemporaryDir dir;
    Machines m(dir.path());
    QVERIFY(m.Exec(QStringLiteral("A"), QStringLiteral("INSERT INTO info(title, note) VALUES('x', '1')")));
    QCOMPARE(m.Cli(QStringLiteral("A"), {QStringLiteral("sync"), QStringLiteral("init"), m.Remote()}).code, 0);
    QVERIFY(QDir().rename(m.Remote(), m.Remote() + QStringLiteral(".away")));
    QVERIFY(m.Exec(QStringLiteral("A"), QStringLiteral("UPDATE info SET note='2'")));
    const QByteArray db = ReadAll(m.Db(QStringLiteral("A")));
    Result r = m.Cli(QStringLiteral("A"), {QStringLiteral("sync")});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(QString::fromUtf8("동기화하지 못했습니다")), qPrintable(r.err));
    QCOMPARE(ReadAll(m.Db(QStringLiteral("A"))), db);
    r = m.Cli(QStringLiteral("A"), {QStringLiteral("sync"), QStringLiteral("status")});
    QCOMPARE(r.code, 1);

    r = m.Cli(QStringLiteral("B"), {QStringLiteral("sync"), QStringLiteral("init"), m.Remote()});
    QCOMPARE(r.code, 1);
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("B/Sync"))));
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("B/Scrivel.sync"))));

    // Back online, the edit goes out.
    QVERIFY(QDir().rename(m.Remote() + QStringLiteral(".away"), m.Remote()));
    QCOMPARE(m.Cli(QStringLiteral("A"), {QStringLiteral("sync")}).code, 0);
    QCOMPARE(m.Cli(QStringLiteral("B"), {QStringLiteral("sync"), QStringLiteral("init"), m.Remote()}).code, 0);
    QCOMPARE(m.Records(QStringLiteral("B")), QStringList{QStringLiteral("x=2")});
}

// The program holding the instance lock names the collection it has open
// (the window, or a round on the program's collection): a round there is
// refused, a round on another collection goes on. A holder that names
// nothing (an older program) keeps every round out.
void TestSync::refusedWhileWindowRuns()
{
    QTemporaryDir dir;
    Machines m(dir.path());
    const QString a = QStringLiteral("A"), b = QStringLiteral("B");
    const QString running = QString::fromUtf8("스크리벨이 실행 중입니다. 종료한 뒤 동기화하세요.");
    QCOMPARE(m.Cli(a, {QStringLiteral("sync"), QStringLiteral("init"), m.Remote()}).code, 0);
    InstanceLock window;
    QCOMPARE(window.Acquire(QString::fromLatin1(ProgramInstanceName)), InstanceLock::Result::Acquired);
    // Named through a link to its folder: the same collection.
    QVERIFY(QFile::link(dir.path(), dir.filePath(QStringLiteral("via"))));
    QVERIFY(window.Describe(dir.filePath(QStringLiteral("via/A/Scrivel.rdb"))));
    Result r = m.Cli(a, {QStringLiteral("sync")});
    QCOMPARE(r.code, 1);
    QCOMPARE(r.err.trimmed(), running);
    r = m.Cli(b, {QStringLiteral("sync"), QStringLiteral("init"), m.Remote()});
    QVERIFY2(r.code == 0, qPrintable(r.err));

    QVERIFY(window.Describe(QString()));
    r = m.Cli(b, {QStringLiteral("sync")});
    QCOMPARE(r.code, 1);
    QCOMPARE(r.err.trimmed(), running);
}

void TestSync::badUsage()
{
    QTemporaryDir dir;
    Machines m(dir.path());
    QCOMPARE(m.Cli(QStringLiteral("A"), {QStringLiteral("sync"), QStringLiteral("init")}).code, 2);
    QCOMPARE(m.Cli(QStringLiteral("A"), {QStringLiteral("sync"), QStringLiteral("pull")}).code, 2);
    QCOMPARE(m.Cli(QStringLiteral("A"), {QStringLiteral("sync"), QStringLiteral("status"), QStringLiteral("x")}).code,
             2);
    // No sync folder yet: a clear failure, nothing made.
    const Result r = m.Cli(QStringLiteral("A"), {QStringLiteral("sync")});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(QStringLiteral("sync init")), qPrintable(r.err));
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("A/Sync"))));
    // A second init keeps the folder it has.
    QCOMPARE(m.Cli(QStringLiteral("A"), {QStringLiteral("sync"), QStringLiteral("init"), m.Remote()}).code, 0);
    QCOMPARE(m.Cli(QStringLiteral("A"), {QStringLiteral("sync"), QStringLiteral("init"), m.Remote()}).code, 1);
    // A collection inside a Syncthing folder is warned about.
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("st/.stfolder"))));
    QVERIFY(CreateInfoDb(dir.filePath(QStringLiteral("st/Scrivel.rdb")), {}));
    QProcess p;
    p.start(qEnvironmentVariable("SCRIVEL_CLI"),
            {QStringLiteral("--db"), dir.filePath(QStringLiteral("st/Scrivel.rdb")), QStringLiteral("check")});
    QVERIFY(p.waitForFinished(30000));
    QVERIFY(QString::fromUtf8(p.readAllStandardError()).contains(QString::fromUtf8("파일 동기화")));
}

// A round killed (kill -9) before or after each git command it runs: the
// next round finishes the work and nothing is lost. git is reached through
// a wrapper that counts the commands and kills the round at one of them.
void TestSync::killedRoundRecovers_data()
{
    QTest::addColumn<bool>("afterCommand");
    QTest::newRow("before a git command") << false;
    QTest::newRow("after a git command") << true;
}

void TestSync::killedRoundRecovers()
{
    QFETCH(bool, afterCommand);
    QTemporaryDir dir;
    const QString gitPath = QStandardPaths::findExecutable(QStringLiteral("git"));
    QVERIFY(!gitPath.isEmpty());
    const QString wrapDir = dir.filePath(QStringLiteral("bin"));
    QVERIFY(QDir().mkpath(wrapDir));
    WriteAll(wrapDir + QStringLiteral("/git"),
             "#!/bin/sh\n"
             "n=$(($(cat \"$COUNTER\") + 1)); echo $n >\"$COUNTER\"\n"
             "if [ \"$n\" = \"$KILL_BEFORE\" ]; then kill -9 $PPID; exit 1; fi\n"
             "\"$REAL_GIT\" \"$@\"; rc=$?\n"
             "if [ \"$n\" = \"$KILL_AFTER\" ]; then kill -9 $PPID; fi\n"
             "exit $rc\n");
    QVERIFY(QFile::setPermissions(wrapDir + QStringLiteral("/git"), QFileDevice::ReadOwner | QFileDevice::ExeOwner));

    // The state before the killed round: both machines changed since the
    // last round, one record on both.
    const QString base = dir.filePath(QStringLiteral("base"));
    Machines m(base);
    QVERIFY(m.Exec(QStringLiteral("A"),
                   QStringLiteral("INSERT INTO info(title, note, regday) VALUES('x', '1', 'r1'), "
                                  "('z', '1', 'r2')")));
    QCOMPARE(m.Cli(QStringLiteral("A"), {QStringLiteral("sync"), QStringLiteral("init"), m.Remote()}).code, 0);
    QCOMPARE(m.Cli(QStringLiteral("B"), {QStringLiteral("sync"), QStringLiteral("init"), m.Remote()}).code, 0);
    QVERIFY(m.Exec(QStringLiteral("B"),
                   QStringLiteral("UPDATE info SET note='b' WHERE title='x'; "
                                  "INSERT INTO info(title, note, regday) VALUES('w', '1', 'r3')")));
    QCOMPARE(m.Cli(QStringLiteral("B"), {QStringLiteral("sync")}).code, 0);
    QVERIFY(m.Exec(QStringLiteral("A"),
                   QStringLiteral("UPDATE info SET note='a' WHERE title='x'; DELETE FROM info WHERE "
                                  "title='z'; INSERT INTO info(title, note, regday) VALUES('y', '1', 'r4')")));
    const QStringList expected{Conflict + QStringLiteral("x=b"), QStringLiteral("w=1"), QStringLiteral("x=a"),
                               QStringLiteral("y=1")};

    for (int step = 1;; ++step) {
        const QString root = dir.filePath(QStringLiteral("step%1").arg(step));
        QCOMPARE(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), base, root}), 0);
        Machines k(root);
        for (const char *who : {"A", "B"}) {
            QCOMPARE(QProcess::execute(
                         gitPath,
                         {QStringLiteral("-C"), root + u'/' + QLatin1String(who) + QStringLiteral("/Sync"),
                          QStringLiteral("remote"), QStringLiteral("set-url"), QStringLiteral("origin"), k.Remote()}),
                     0);
        }
        const QString counter = root + QStringLiteral("/counter");
        WriteAll(counter, "0\n");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PATH"), wrapDir + u':' + env.value(QStringLiteral("PATH")));
        env.insert(QStringLiteral("COUNTER"), counter);
        env.insert(QStringLiteral("REAL_GIT"), gitPath);
        env.insert(afterCommand ? QStringLiteral("KILL_AFTER") : QStringLiteral("KILL_BEFORE"), QString::number(step));
        const Result killed = k.Cli(QStringLiteral("A"), {QStringLiteral("sync")}, env);
        const bool finished = ReadAll(counter).trimmed().toInt() < step;
        if (finished)
            QVERIFY2(killed.code == 0, qPrintable(killed.err));
        else
            QCOMPARE(killed.code, -1);
        // The next round on the killed machine finishes the work; the other
        // machine's round then brings the same records.
        for (const char *who : {"A", "B"}) {
            const Result r = k.Cli(QString::fromLatin1(who), {QStringLiteral("sync")});
            QVERIFY2(r.code == 0, qPrintable(QStringLiteral("step %1: %2").arg(step).arg(r.err)));
        }
        QVERIFY2(k.Records(QStringLiteral("A")) == expected,
                 qPrintable(QStringLiteral("step %1: %2").arg(step).arg(k.Records(QStringLiteral("A")).join(u' '))));
        QCOMPARE(k.Bytes(QStringLiteral("B")), k.Bytes(QStringLiteral("A")));
        QDir(root).removeRecursively();
        if (finished)
            break;
    }
}

// Random adds, edits, deletes and rounds on both machines from a fixed seed.
// After every round, each change the machine made since its last round is
// still there (a record, or kept as a conflict record); at the end, after a
// round on each and one more on the first, both hold the same records.
void TestSync::randomSteps()
{
    const quint32 seed =
        qEnvironmentVariableIsSet("SCRIVEL_SYNC_SEED") ? qEnvironmentVariableIntValue("SCRIVEL_SYNC_SEED") : 20261213u;
    QRandomGenerator rng(seed);
    QTemporaryDir dir;
    Machines m(dir.path());
    const QString names[] = {QStringLiteral("A"), QStringLiteral("B")};
    QCOMPARE(m.Cli(names[0], {QStringLiteral("sync"), QStringLiteral("init"), m.Remote()}).code, 0);
    QCOMPARE(m.Cli(names[1], {QStringLiteral("sync"), QStringLiteral("init"), m.Remote()}).code, 0);
    QSet<QString> unsent[2]; // notes written since the machine's last round
    int serial = 0;
    const int steps = 300;
    for (int i = 0; i < steps; ++i) {
        const int who = int(rng.bounded(2));
        const QString &w = names[who];
        const QStringList titles = SqliteRows(m.Db(w),
                                              QStringLiteral("SELECT title FROM info WHERE title NOT LIKE "
                                                             "'[%' ORDER BY rec"));
        const int op = int(rng.bounded(20));
        const QString note = QStringLiteral("n%1 line\r\nsecond %1").arg(++serial);
        if (op < 6 || titles.isEmpty()) {
            QVERIFY(m.Exec(w,
                           QStringLiteral("INSERT INTO info(title, note, regday) VALUES('t%1', %2, 'd%1')")
                               .arg(serial)
                               .arg(sqlText(note))));
            unsent[who].insert(note);
        } else if (op < 12) {
            const QString t = titles.at(int(rng.bounded(int(titles.size()))));
            const QString old =
                SqliteRows(m.Db(w), QStringLiteral("SELECT note FROM info WHERE title=%1").arg(sqlText(t))).value(0);
            unsent[who].remove(old);
            QVERIFY(m.Exec(w, QStringLiteral("UPDATE info SET note=%2 WHERE title=%1").arg(sqlText(t), sqlText(note))));
            unsent[who].insert(note);
        } else if (op < 17) {
            const QString t = titles.at(int(rng.bounded(int(titles.size()))));
            const QString old =
                SqliteRows(m.Db(w), QStringLiteral("SELECT note FROM info WHERE title=%1").arg(sqlText(t))).value(0);
            unsent[who].remove(old);
            QVERIFY(m.Exec(w, QStringLiteral("DELETE FROM info WHERE title=%1").arg(sqlText(t))));
        } else {
            const Result r = m.Cli(w, {QStringLiteral("sync")});
            QVERIFY2(r.code == 0, qPrintable(QStringLiteral("seed %1 step %2: %3").arg(seed).arg(i).arg(r.err)));
            const QString all = m.Records(w).join(u'\n');
            for (const QString &n : std::as_const(unsent[who]))
                QVERIFY2(all.contains(n),
                         qPrintable(QStringLiteral("seed %1 step %2: lost %3").arg(seed).arg(i).arg(n)));
            unsent[who].clear();
        }
    }
    for (int who : {0, 1, 0})
        QCOMPARE(m.Cli(names[who], {QStringLiteral("sync")}).code, 0);
    QCOMPARE(m.Records(names[1]), m.Records(names[0]));
    QCOMPARE(m.Bytes(names[1]), m.Bytes(names[0]));
}

// Records that arrive are inserted as they were registered (time, then
// identifier), both when a collection joins and in a later round, so the
// newest-first list shows them in their own order.
void TestSync::arrivalsInRegistrationOrder()
{
    QTemporaryDir dir;
    Machines m(dir.path());
    const QString a = QStringLiteral("A"), b = QStringLiteral("B");
    const auto addTwenty = [&](int from) {
        QStringList values;
        for (int i = from; i < from + 20; ++i)
            values << QStringLiteral("('t%1', 'n', '2024-01-01 00:%2')").arg(i).arg(i, 2, 10, QLatin1Char('0'));
        return m.Exec(a, QStringLiteral("INSERT INTO info(title, note, regday) VALUES ") + values.join(u','));
    };
    const QString byRec = QStringLiteral("SELECT regday FROM info ORDER BY rec");
    QVERIFY(addTwenty(0));
    QCOMPARE(m.Cli(a, {QStringLiteral("sync"), QStringLiteral("init"), m.Remote()}).code, 0);
    QCOMPARE(m.Cli(b, {QStringLiteral("sync"), QStringLiteral("init"), m.Remote()}).code, 0);
    QCOMPARE(SqliteRows(m.Db(b), byRec), SqliteRows(m.Db(a), byRec));
    QVERIFY(addTwenty(20));
    QCOMPARE(m.Cli(a, {QStringLiteral("sync")}).code, 0);
    QCOMPARE(m.Cli(b, {QStringLiteral("sync")}).code, 0);
    QCOMPARE(SqliteRows(m.Db(b), byRec), SqliteRows(m.Db(a), byRec));
}

// Whoever can push to the shared repository: what they push into the sync
// folder is skipped and named, never followed or written through, never
// stops sync, and changes no byte of a record. Each row's script runs in a
// clone of the remote and stages what it plants; the clone then pushes.
void TestSync::hostileRemote_data()
{
    QTest::addColumn<QString>("plant");
    QTest::addColumn<QString>("named"); // in the first round's summary
    QTest::newRow("a link at a record's name")
        << QStringLiteral("f=$(ls records | head -1); rm records/$f; ln -s \"$CANARY\" records/$f; git add -A .")
        << QString::fromUtf8("링크");
    QTest::newRow("a link to /dev/zero") << QStringLiteral("ln -s /dev/zero records/zero.md; git add -A .")
                                         << QStringLiteral("records/zero.md");
    QTest::newRow("a dangling link") << QStringLiteral("ln -s /nowhere/x records/gone.md; git add -A .")
                                     << QStringLiteral("records/gone.md");
    QTest::newRow("a link to a folder") << QStringLiteral("ln -s / records/root.md; git add -A .")
                                        << QStringLiteral("records/root.md");
    QTest::newRow("a folder") << QStringLiteral("mkdir records/sub.md; cp records/$(ls records | head -1) "
                                                "records/sub.md/a.md; git add -A .")
                              << QStringLiteral("records/sub.md/a.md");
    QTest::newRow("a submodule")
        << QStringLiteral("git update-index --add --cacheinfo 160000,$(git rev-parse HEAD),records/mod.md")
        << QStringLiteral("records/mod.md");
    QTest::newRow("a name over 255 bytes")
        << QStringLiteral("n=$(printf 'a%.0s' $(seq 300)); s=$(git hash-object -w records/$(ls records | head -1)); "
                          "printf '100644 blob %s\\trecords/%s.md\\n' $s $n | git update-index --index-info")
        << QStringLiteral("records/aaaa");
    QTest::newRow("a file over the size limit")
        << QStringLiteral("truncate -s 65M records/big.md; git add -A .") << QStringLiteral("records/big.md");
    QTest::newRow("records/ as a link")
        << QStringLiteral("git rm -r -q --cached records; rm -r records; ln -s \"$OUTSIDE\" records; git add -A .")
        << QStringLiteral("records (");
    QTest::newRow("a .gitignore of records")
        << QStringLiteral("echo 'records/*' >.gitignore; git add .gitignore") << QString();
    QTest::newRow("a .gitattributes that rewrites")
        << QStringLiteral("echo '* text eol=crlf ident' >.gitattributes; git add .gitattributes") << QString();
}

void TestSync::hostileRemote()
{
    QFETCH(QString, plant);
    QFETCH(QString, named);
    QTemporaryDir dir;
    Machines m(dir.path());
    const QString a = QStringLiteral("A"), b = QStringLiteral("B");
    const QString canary = dir.filePath(QStringLiteral("canary")), outside = dir.filePath(QStringLiteral("outside"));
    WriteAll(canary, "keep\n");
    QVERIFY(QDir().mkpath(outside));
    QVERIFY(m.Exec(a, QStringLiteral("INSERT INTO info(title, note, regday) VALUES('x', '1', 'r1')")));
    QCOMPARE(m.Cli(a, {QStringLiteral("sync"), QStringLiteral("init"), m.Remote()}).code, 0);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CANARY"), canary);
    env.insert(QStringLiteral("OUTSIDE"), outside);
    QCOMPARE(shell(dir.path(), QStringLiteral("git clone -q -b main remote.git evil")), 0);
    QCOMPARE(shell(dir.filePath(QStringLiteral("evil")), plant, env), 0);
    QCOMPARE(
        shell(dir.filePath(QStringLiteral("evil")),
              QStringLiteral("git -c user.name=e -c user.email=e@e commit -q -m planted; git push -q origin HEAD")),
        0);

    Result r = m.Cli(a, {QStringLiteral("sync")});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    if (!named.isEmpty())
        QVERIFY2(r.out.contains(named), qPrintable(r.out));
    // A note git would rewrite, sent after the plant.
    QVERIFY(m.Exec(a,
                   QStringLiteral("UPDATE info SET note='2' WHERE title='x'; INSERT INTO info(title, note, regday) "
                                  "VALUES('y', 'a' || char(10) || '$Id$' || char(10), 'r2')")));
    for (int round = 0; round < 2; ++round) {
        r = m.Cli(a, {QStringLiteral("sync")});
        QVERIFY2(r.code == 0, qPrintable(r.err));
    }
    r = m.Cli(b, {QStringLiteral("sync"), QStringLiteral("init"), m.Remote()});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QCOMPARE(ReadAll(canary), QByteArray("keep\n"));
    QVERIFY(QDir(outside).isEmpty());
    QVERIFY(m.Records(a).contains(QStringLiteral("y=a\n$Id$\n")));
    QCOMPARE(m.Bytes(b), m.Bytes(a));
}

// A round that merges (this computer's change and the remote's both since
// the last round) leaves the entries it skips as the remote has them, so its
// push neither drops what the remote added nor brings back what it removed.
void TestSync::mergeKeepsTheRemotesOtherEntries()
{
    QTemporaryDir dir;
    Machines m(dir.path());
    const QString a = QStringLiteral("A");
    QVERIFY(m.Exec(a, QStringLiteral("INSERT INTO info(title, note, regday) VALUES('x', '1', 'r1')")));
    QCOMPARE(m.Cli(a, {QStringLiteral("sync"), QStringLiteral("init"), m.Remote()}).code, 0);
    const QString evil = dir.filePath(QStringLiteral("evil"));
    QCOMPARE(shell(dir.path(), QStringLiteral("git clone -q -b main remote.git evil")), 0);
    const QString commit =
        QStringLiteral("git add -A .; git -c user.name=e -c user.email=e@e commit -q -m e; git push -q origin HEAD");
    // What the remote's tree holds of the planted paths.
    const auto planted = [&](const QString &repo, const QString &ref) {
        QProcess p;
        p.start(QStringLiteral("git"),
                {QStringLiteral("-C"), repo, QStringLiteral("ls-tree"), QStringLiteral("-r"), ref, QStringLiteral("--"),
                 QStringLiteral("README"), QStringLiteral("records/l.md"), QStringLiteral("records/sub.md")});
        p.waitForFinished(30000);
        return QString::fromUtf8(p.readAllStandardOutput());
    };
    QCOMPARE(shell(evil,
                   QStringLiteral("echo r >README; ln -s /etc/passwd records/l.md; "
                                  "mkdir records/sub.md; echo s >records/sub.md/a; ") +
                       commit),
             0);
    const QString sent = planted(evil, QStringLiteral("HEAD"));
    QCOMPARE(sent.count(u'\n'), 3);

    QVERIFY(m.Exec(a, QStringLiteral("UPDATE info SET note='2'")));
    Result r = m.Cli(a, {QStringLiteral("sync")});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QCOMPARE(planted(m.Remote(), QStringLiteral("main")), sent);

    // The remote removes and changes them while this computer edits again.
    QCOMPARE(shell(evil,
                   QStringLiteral("git pull -q --no-rebase; git rm -q -r records/l.md records/sub.md; "
                                  "echo t >README; ") +
                       commit),
             0);
    const QString changed = planted(evil, QStringLiteral("HEAD"));
    QCOMPARE(changed.count(u'\n'), 1);
    QVERIFY(m.Exec(a, QStringLiteral("UPDATE info SET note='3'")));
    r = m.Cli(a, {QStringLiteral("sync")});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QCOMPARE(planted(m.Remote(), QStringLiteral("main")), changed);
    QCOMPARE(m.Records(a), QStringList{QStringLiteral("x=3")});
}

// The remote's branch deleted, renamed, or the remote made again empty: the
// next round sends everything the remote lacks and follows a rename, so a
// new computer gets every record and no two computers split.
void TestSync::remoteBranchGone_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("said");
    QTest::newRow("deleted") << QStringLiteral("git -C remote.git branch -D main") << QString();
    QTest::newRow("renamed") << QStringLiteral("git -C remote.git branch -m main trunk; "
                                               "git -C remote.git symbolic-ref HEAD refs/heads/trunk")
                             << QStringLiteral("trunk");
    QTest::newRow("made again empty") << QStringLiteral("rm -rf remote.git; git init -q --bare remote.git")
                                      << QString();
}

void TestSync::remoteBranchGone()
{
    QFETCH(QString, change);
    QFETCH(QString, said);
    QTemporaryDir dir;
    Machines m(dir.path());
    const QString a = QStringLiteral("A"), b = QStringLiteral("B");
    QVERIFY(m.Exec(a, QStringLiteral("INSERT INTO info(title, note, regday) VALUES('x', '1', 'r1')")));
    QCOMPARE(m.Cli(a, {QStringLiteral("sync"), QStringLiteral("init"), m.Remote()}).code, 0);
    QCOMPARE(shell(dir.path(), QStringLiteral("git -C remote.git symbolic-ref HEAD refs/heads/main; ") + change), 0);
    Result r = m.Cli(a, {QStringLiteral("sync")});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    if (!said.isEmpty())
        QVERIFY2(r.out.contains(said), qPrintable(r.out));
    QCOMPARE(m.Cli(b, {QStringLiteral("sync"), QStringLiteral("init"), m.Remote()}).code, 0);
    QCOMPARE(m.Records(b), QStringList{QStringLiteral("x=1")});
    QVERIFY(m.Exec(b, QStringLiteral("INSERT INTO info(title, note, regday) VALUES('z', '1', 'r3')")));
    QVERIFY(m.Exec(a, QStringLiteral("INSERT INTO info(title, note, regday) VALUES('y', '1', 'r2')")));
    for (const QString &who : {b, a, b})
        QCOMPARE(m.Cli(who, {QStringLiteral("sync")}).code, 0);
    const QStringList all{QStringLiteral("x=1"), QStringLiteral("y=1"), QStringLiteral("z=1")};
    QCOMPARE(m.Records(a), all);
    QCOMPARE(m.Records(b), all);
}

// The round's lock is the collection's: a round started where no runtime
// folder is set (cron), or with another one, still waits its turn, and is
// told that another round holds it.
void TestSync::oneRoundPerCollection()
{
    QTemporaryDir dir;
    Machines m(dir.path());
    const QString a = QStringLiteral("A");
    QCOMPARE(m.Cli(a, {QStringLiteral("sync"), QStringLiteral("init"), m.Remote()}).code, 0);
    const int fd = ::open(QFile::encodeName(dir.filePath(QStringLiteral("A/Scrivel.sync.lock"))).constData(),
                          O_RDWR | O_CREAT, 0600);
    QVERIFY(fd >= 0);
    QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);
    QTemporaryDir otherRuntime;
    QProcessEnvironment cron = QProcessEnvironment::systemEnvironment();
    cron.insert(QStringLiteral("XDG_RUNTIME_DIR"), otherRuntime.path());
    for (const QStringList &args :
         {QStringList{QStringLiteral("sync")}, QStringList{QStringLiteral("sync"), QStringLiteral("status")}}) {
        const Result r = m.Cli(a, args, cron);
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QString::fromUtf8("다른 동기화가 진행 중")), qPrintable(r.err));
    }
    ::close(fd);
    QCOMPARE(m.Cli(a, {QStringLiteral("sync")}, cron).code, 0);
}

// A git still working in the folder (a killed round's, or the user's) keeps
// its index.lock: the next round waits for it instead of removing the lock
// under it. The stand-in git reads its input from a script that looks at the
// lock while git runs.
void TestSync::liveGitKeepsItsLock()
{
    QTemporaryDir dir;
    Machines m(dir.path());
    const QString a = QStringLiteral("A");
    QCOMPARE(m.Cli(a, {QStringLiteral("sync"), QStringLiteral("init"), m.Remote()}).code, 0);
    QProcess live;
    live.setWorkingDirectory(dir.path());
    live.start(QStringLiteral("sh"),
               {QStringLiteral("-c"),
                QStringLiteral("touch A/Sync/.git/index.lock; (sleep 5; "
                               "if [ -e A/Sync/.git/index.lock ]; then echo kept >seen; "
                               "else echo removed >seen; fi) | git -C A/Sync hash-object --stdin; "
                               "rm -f A/Sync/.git/index.lock")});
    QVERIFY(live.waitForStarted());
    QCOMPARE(shell(dir.path(), QStringLiteral("until pgrep -f 'hash-object --stdin' >/dev/null; do sleep 0.1; done")),
             0);
    const Result r = m.Cli(a, {QStringLiteral("sync")});
    QVERIFY(live.waitForFinished(30000));
    QCOMPARE(ReadAll(dir.filePath(QStringLiteral("seen"))), QByteArray("kept\n"));
    QVERIFY2(r.code == 0, qPrintable(r.err));
}

// Rounds that cannot run say why in git's or the system's words and what
// to do; a push that fails after the other's changes came in says both.
void TestSync::failedRoundsSayWhy()
{
    QTemporaryDir dir;
    Machines m(dir.path());
    const QString a = QStringLiteral("A"), b = QStringLiteral("B");
    QVERIFY(m.Exec(a, QStringLiteral("INSERT INTO info(title, note, regday) VALUES('x', '1', 'r1')")));
    QCOMPARE(m.Cli(a, {QStringLiteral("sync"), QStringLiteral("init"), m.Remote()}).code, 0);
    QCOMPARE(m.Cli(b, {QStringLiteral("sync"), QStringLiteral("init"), m.Remote()}).code, 0);

    // A stale lock of git's own: git's words, not a mismatch.
    const QString refLock = dir.filePath(QStringLiteral("A/Sync/.git/refs/heads/main.lock"));
    WriteAll(refLock, "");
    Result r = m.Cli(a, {QStringLiteral("sync")});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(QStringLiteral("main.lock")) && !r.err.contains(QString::fromUtf8("맞지 않습니다")),
             qPrintable(r.err));
    QVERIFY(QFile::remove(refLock));

    // A damaged map: check reports it, the round says how to recover.
    const QString map = dir.filePath(QStringLiteral("A/Scrivel.sync"));
    const QByteArray mapBytes = ReadAll(map);
    WriteAll(map, QByteArray(4096, 'x'));
    r = m.Cli(a, {QStringLiteral("sync")});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(QString::fromUtf8("손상")) && r.err.contains(QString::fromUtf8("지우고")),
             qPrintable(r.err));
    r = m.Cli(a, {QStringLiteral("check")});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(QString::fromUtf8("손상")), qPrintable(r.err));
    WriteAll(map, mapBytes);

    // No git on PATH.
    QProcessEnvironment noGit = QProcessEnvironment::systemEnvironment();
    noGit.insert(QStringLiteral("PATH"), dir.filePath(QStringLiteral("nothing")));
    r = m.Cli(a, {QStringLiteral("sync")}, noGit);
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(QString::fromUtf8("git을 설치")), qPrintable(r.err));

    // The remote refuses the push after B's record came in.
    QVERIFY(m.Exec(b, QStringLiteral("INSERT INTO info(title, note, regday) VALUES('z', '1', 'r3')")));
    QCOMPARE(m.Cli(b, {QStringLiteral("sync")}).code, 0);
    const QString hook = m.Remote() + QStringLiteral("/hooks/pre-receive");
    WriteAll(hook, "#!/bin/sh\necho refused >&2\nexit 1\n");
    QVERIFY(QFile::setPermissions(hook, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    QVERIFY(m.Exec(a, QStringLiteral("INSERT INTO info(title, note, regday) VALUES('y', '1', 'r2')")));
    r = m.Cli(a, {QStringLiteral("sync")});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(QString::fromUtf8("받은 변경은 모음에 들였습니다: 추가 1, 수정 0, 삭제 0")) &&
                 r.err.contains(QString::fromUtf8("이 컴퓨터의 변경(추가 1, 수정 0, 삭제 0)은 아직 보내지 못했습니다")),
             qPrintable(r.err));
    QVERIFY(QFile::remove(hook));
    r = m.Cli(a, {QStringLiteral("sync")});
    QCOMPARE(r.code, 0);
    QVERIFY2(r.out.contains(QString::fromUtf8("보낸 변경: 추가 1, 수정 0, 삭제 0")), qPrintable(r.out));
}

// A conflict record's title is cut to the title's limit; the whole title
// stands at the start of its note.
void TestSync::conflictCopyKeepsTheWholeTitle()
{
    QTemporaryDir dir;
    Machines m(dir.path());
    const QString a = QStringLiteral("A"), b = QStringLiteral("B");
    const QString title = QString(150, u'T');
    QVERIFY(m.Exec(a, QStringLiteral("INSERT INTO info(title, note, regday) VALUES('%1', '1', 'r1')").arg(title)));
    QCOMPARE(m.Cli(a, {QStringLiteral("sync"), QStringLiteral("init"), m.Remote()}).code, 0);
    QCOMPARE(m.Cli(b, {QStringLiteral("sync"), QStringLiteral("init"), m.Remote()}).code, 0);
    QVERIFY(m.Exec(a, QStringLiteral("UPDATE info SET note='a'")));
    QVERIFY(m.Exec(b, QStringLiteral("UPDATE info SET note='b'")));
    QCOMPARE(m.Cli(a, {QStringLiteral("sync")}).code, 0);
    QCOMPARE(m.Cli(b, {QStringLiteral("sync")}).code, 0);
    const QStringList notes =
        SqliteRows(m.Db(b), QStringLiteral("SELECT note FROM info WHERE title LIKE '[%' ESCAPE '\\'"));
    QCOMPARE(notes.size(), 1);
    QVERIFY2(notes[0].startsWith(title + QStringLiteral("\r\n")), qPrintable(notes[0]));
}

QTEST_GUILESS_MAIN(TestSync)
#include "tst_sync.moc"
