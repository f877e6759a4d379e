// The built program as a process: the single-instance guard between real
// processes, and where a start from another folder puts the database.
//
// Each case copies the program into a folder of its own (the program always
// works beside its executable) and gives its children a private runtime
// folder, so the lock of one case never meets another case or a real run.
// The children run offscreen: there is no tray, so they never hide and end
// only when the test stops them.
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

const QString RefusalText = QString::fromUtf8("이미 실행되어 있습니다.");
constexpr int StartTimeoutMs = 15000;

// Where the lock of the children lives.
enum class LockHome {
    RuntimeFolder,  // XDG_RUNTIME_DIR names a private folder
    TempFallback,   // no XDG_RUNTIME_DIR: a folder under TMPDIR
    MissingRuntime, // XDG_RUNTIME_DIR names a folder that does not exist
    Unreachable,    // XDG_RUNTIME_DIR names a folder that cannot be made
};

// A temporary folder with copies of the program and the environment its
// children share. Every child still running is killed at the end.
class Sandbox {
public:
    explicit Sandbox(LockHome home = LockHome::RuntimeFolder)
    {
        QVERIFY2(root_.isValid(), "no temporary folder");
        QVERIFY2(!exe().isEmpty(), "SCRIVEL_EXE is not set");
        QVERIFY(QDir(root_.path()).mkpath(QStringLiteral("run")));
        QVERIFY(QDir(root_.path()).mkpath(QStringLiteral("tmp")));
        QVERIFY(QFile::setPermissions(path(QStringLiteral("run")),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));

        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env_.insert(QStringLiteral("SCRIVEL_TEST_MESSAGE_LOG"), logPath());
        env_.insert(QStringLiteral("HOME"), root_.path());
        env_.insert(QStringLiteral("TMPDIR"), path(QStringLiteral("tmp")));
        switch (home) {
        case LockHome::RuntimeFolder:
            env_.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("run")));
            break;
        case LockHome::TempFallback: env_.remove(QStringLiteral("XDG_RUNTIME_DIR")); break;
        case LockHome::MissingRuntime:
            env_.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("no such folder")));
            break;
        case LockHome::Unreachable:
            env_.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("no such folder/deeper")));
            break;
        }
    }

    ~Sandbox()
    {
        for (auto &p : children_) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }

    static QString exe() { return qEnvironmentVariable("SCRIVEL_EXE"); }
    void setEnv(const QString &name, const QString &value) { env_.insert(name, value); }
    QString path(const QString &rel) const { return root_.filePath(rel); }
    QString logPath() const { return path(QStringLiteral("messages.log")); }

    // A copy of the program in its own folder (the name holds a blank);
    // returns the folder.
    QString install(const QString &name)
    {
        const QString folder = path(name);
        if (!QDir().mkpath(folder))
            return {};
        const QString target = folder + QStringLiteral("/Scrivel");
        if (!QFile::exists(target) && !QFile::copy(exe(), target))
            return {};
        QFile::setPermissions(target, QFile::permissions(exe()));
        return folder;
    }

    QProcess *start(const QString &folder, const QStringList &args, const QString &workingFolder = {})
    {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(env_);
        p->setWorkingDirectory(workingFolder.isEmpty() ? folder : workingFolder);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->setStandardOutputFile(QProcess::nullDevice());
        p->start(folder + QStringLiteral("/Scrivel"), args);
        children_.push_back(std::move(p));
        return children_.back().get();
    }

    QStringList messages() const
    {
        QFile f(logPath());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
        return lines;
    }

private:
    QTemporaryDir root_;
    QProcessEnvironment env_;
    std::vector<std::unique_ptr<QProcess>> children_;
};

QString dbBeside(const QString &folder)
{
    return folder + QStringLiteral("/Scrivel.rdb");
}

// A start counts as running once it has passed the guard and opened its
// database beside the executable, and it has not ended a moment later.
bool isUp(QProcess *p, const QString &folder)
{
    QElapsedTimer t;
    t.start();
    while (!QFile::exists(dbBeside(folder))) {
        if (p->state() == QProcess::NotRunning || t.elapsed() > StartTimeoutMs)
            return false;
        p->waitForFinished(50);
    }
    return !p->waitForFinished(1000) && p->state() == QProcess::Running;
}

// A refused start ends by itself with exit code 0.
bool endedWithZero(QProcess *p)
{
    return p->waitForFinished(StartTimeoutMs) && p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0;
}

QString refusalLine()
{
    return QStringLiteral("plain\tScrivel\t") + RefusalText;
}

} // namespace

Q_DECLARE_METATYPE(LockHome)

class TestProcess : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void secondStart_data();
    void secondStart();

    void lockFreedWhenHolderIsKilled();

    void databaseBesideExecutable_data();
    void databaseBesideExecutable();
    void readOnlyProgramFolder();
};

void TestProcess::initTestCase()
{
    QVERIFY2(QFileInfo(Sandbox::exe()).isExecutable(), qPrintable(Sandbox::exe()));
}

// Two copies of the program share one lock folder; the first runs, then the
// second starts. Only a plain second start beside a plain first is refused.
// A plain start that ran beside an argument start must have taken the lock:
// a third plain start is then refused.
void TestProcess::secondStart_data()
{
    QTest::addColumn<LockHome>("home");
    QTest::addColumn<QStringList>("firstArgs");
    QTest::addColumn<QStringList>("secondArgs");
    QTest::addColumn<bool>("refused");

    const QStringList plain;
    QTest::newRow("plain beside plain") << LockHome::RuntimeFolder << plain << plain << true;
    QTest::newRow("argument beside plain") << LockHome::RuntimeFolder << plain << QStringList{"x"} << false;
    QTest::newRow("empty argument beside plain") << LockHome::RuntimeFolder << plain << QStringList{""} << false;
    QTest::newRow("two arguments beside plain") << LockHome::RuntimeFolder << plain << QStringList{"a", "b c"} << false;
    QTest::newRow("plain beside argument") << LockHome::RuntimeFolder << QStringList{"x"} << plain << false;
    QTest::newRow("argument beside argument")
        << LockHome::RuntimeFolder << QStringList{"x"} << QStringList{"y"} << false;
    QTest::newRow("plain beside plain, no runtime folder") << LockHome::TempFallback << plain << plain << true;
    QTest::newRow("plain beside argument, no runtime folder")
        << LockHome::TempFallback << QStringList{"x"} << plain << false;
    QTest::newRow("plain beside plain, runtime folder missing") << LockHome::MissingRuntime << plain << plain << true;
    QTest::newRow("plain beside plain, runtime folder unreachable") << LockHome::Unreachable << plain << plain << true;
}

void TestProcess::secondStart()
{
    QFETCH(LockHome, home);
    QFETCH(QStringList, firstArgs);
    QFETCH(QStringList, secondArgs);
    QFETCH(bool, refused);

    Sandbox box(home);
    const QString one = box.install(QStringLiteral("first copy"));
    const QString two = box.install(QStringLiteral("second copy"));
    QVERIFY(!one.isEmpty() && !two.isEmpty());

    QProcess *first = box.start(one, firstArgs);
    QVERIFY2(isUp(first, one), "the first start did not come up");

    QProcess *second = box.start(two, secondArgs);
    if (refused) {
        QVERIFY2(endedWithZero(second), "the refused start did not end with exit code 0");
        QCOMPARE(box.messages(), QStringList{refusalLine()});
        QVERIFY2(!QFile::exists(dbBeside(two)), "the refused start went on to open its database");
    } else {
        QVERIFY2(isUp(second, two), "the second start did not come up");
        QCOMPARE(box.messages(), QStringList{});
    }
    QVERIFY2(first->state() == QProcess::Running, "the first instance ended");

    if (!refused && secondArgs.isEmpty()) {
        const QString three = box.install(QStringLiteral("third copy"));
        QProcess *third = box.start(three, {});
        QVERIFY2(endedWithZero(third), "a plain start beside the lock holder was not refused");
        QCOMPARE(box.messages(), QStringList{refusalLine()});
        QVERIFY(second->state() == QProcess::Running);
    }
}

// The system frees the lock however its holder ends.
void TestProcess::lockFreedWhenHolderIsKilled()
{
    Sandbox box;
    const QString one = box.install(QStringLiteral("first copy"));
    const QString two = box.install(QStringLiteral("second copy"));

    QProcess *first = box.start(one, {});
    QVERIFY(isUp(first, one));
    first->kill(); // SIGKILL: no clean-up in the program runs
    QVERIFY(first->waitForFinished(5000));

    QProcess *second = box.start(two, {});
    QVERIFY2(isUp(second, two), "the lock stayed taken after its holder was killed");
    QCOMPARE(box.messages(), QStringList{});
}

// Wherever the program is started from, its database is the one beside the
// executable, created there when missing; the working folder gets nothing.
void TestProcess::databaseBesideExecutable_data()
{
    QTest::addColumn<QString>("workingFolder"); // relative to the sandbox; empty: the program's folder
    QTest::addColumn<QStringList>("args");
    QTest::newRow("from its own folder") << QString() << QStringList{};
    QTest::newRow("from another folder") << QStringLiteral("elsewhere") << QStringList{};
    QTest::newRow("from another folder, with an argument") << QStringLiteral("elsewhere") << QStringList{"x"};
    QTest::newRow("from the parent folder") << QStringLiteral(".") << QStringList{};
}

void TestProcess::databaseBesideExecutable()
{
    QFETCH(QString, workingFolder);
    QFETCH(QStringList, args);

    Sandbox box;
    const QString folder = box.install(QStringLiteral("program folder"));
    QString cwd;
    if (!workingFolder.isEmpty()) {
        cwd = QDir::cleanPath(box.path(workingFolder));
        QVERIFY(QDir().mkpath(cwd));
    }

    QProcess *p = box.start(folder, args, cwd);
    QVERIFY2(isUp(p, folder), "no Scrivel.rdb beside the executable");
    if (!cwd.isEmpty())
        QVERIFY2(!QFile::exists(dbBeside(cwd)), "Scrivel.rdb was created in the working folder");
    QCOMPARE(box.messages(), QStringList{});

    // It is a real database with the record table, still empty.
    QTRY_COMPARE_WITH_TIMEOUT(SqliteRows(dbBeside(folder), QStringLiteral("SELECT count(*) FROM info")),
                              QStringList{"0"}, StartTimeoutMs);
}

// A copy whose folder its user cannot write (installed system-wide) keeps
// its collection in the user's data folder, made on the first start; the
// program's folder gets nothing and no message box appears.
void TestProcess::readOnlyProgramFolder()
{
    Sandbox box;
    const QString folder = box.install(QStringLiteral("program folder"));
    const QString data = box.path(QStringLiteral("data"));
    box.setEnv(QStringLiteral("XDG_DATA_HOME"), data);
    QFile::setPermissions(folder,
                          QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                              QFile::ExeOther);
    // Permissions do not bind root: the immutable attribute does.
    const bool immutable = QFileInfo(folder).isWritable() &&
        QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), folder}) == 0;
    auto unlock = qScopeGuard([&] {
        if (immutable)
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), folder});
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    });
    if (QFileInfo(folder).isWritable())
        QSKIP("this system lets the test user write to read-only folders, and has no immutable attribute");

    QProcess *p = box.start(folder, {});
    const QString db = data + QStringLiteral("/Scrivel/Scrivel.rdb");
    QVERIFY2(isUp(p, data + QStringLiteral("/Scrivel")), "no Scrivel.rdb in the user's data folder");
    QTRY_COMPARE_WITH_TIMEOUT(SqliteRows(db, QStringLiteral("SELECT count(*) FROM info")), QStringList{"0"},
                              StartTimeoutMs);
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("Scrivel")});
    QCOMPARE(box.messages(), QStringList{});
}

QTEST_GUILESS_MAIN(TestProcess)
#include "tst_process.moc"
