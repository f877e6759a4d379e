// scrivel-cli sync between two collections ("two machines") through a bare
// repository on the local disk: the scenarios as one table, odd notes byte
// for byte, an unreachable remote, the running window, a round killed at
// each of its git steps, and a seeded run of random steps.
#include "TestSupport.h"
#include "platform/InstanceLock.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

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

// Steps: "A add TITLE NOTE", "A edit TITLE NOTE", "A del TITLE", "A init",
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

void TestSync::refusedWhileWindowRuns()
{
    QTemporaryDir dir;
    Machines m(dir.path());
    QCOMPARE(m.Cli(QStringLiteral("A"), {QStringLiteral("sync"), QStringLiteral("init"), m.Remote()}).code, 0);
    InstanceLock window;
    QCOMPARE(window.Acquire(QString::fromLatin1(ProgramInstanceName)), InstanceLock::Result::Acquired);
    const Result r = m.Cli(QStringLiteral("A"), {QStringLiteral("sync")});
    QCOMPARE(r.code, 1);
    QCOMPARE(r.err.trimmed(), QString::fromUtf8("스크리벨이 실행 중입니다. 종료한 뒤 동기화하세요."));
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

QTEST_GUILESS_MAIN(TestSync)
#include "tst_sync.moc"
