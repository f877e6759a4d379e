// The single-instance lock, seen from this process and from others.
#include "platform/InstanceLock.h"

#include <QProcess>
#include <QtTest>

namespace {

const QString Name = QStringLiteral("Scrivel_WrittenBy_Tormadek_V1");

// Exit code of `flock -n <path> true`: 0 when another process could take
// the lock, 1 when it is held.
int tryFromOtherProcess(const QString &path)
{
    return QProcess::execute(QStringLiteral("flock"), {QStringLiteral("-n"), path, QStringLiteral("true")});
}

} // namespace

class TestInstanceLock : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void acquireAndRelease();
    void heldByAnotherProcess();
    void runtimeFolders();

private:
    std::unique_ptr<QTemporaryDir> dir_;
    QByteArray oldRuntime_;
    bool hadRuntime_ = false;
};

void TestInstanceLock::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("flock")).isEmpty())
        QSKIP("the flock command is needed to hold the lock from another process");
}

void TestInstanceLock::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    hadRuntime_ = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    oldRuntime_ = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir_->path()));
}

void TestInstanceLock::cleanup()
{
    if (hadRuntime_)
        qputenv("XDG_RUNTIME_DIR", oldRuntime_);
    else
        qunsetenv("XDG_RUNTIME_DIR");
    dir_.reset();
}

void TestInstanceLock::acquireAndRelease()
{
    const QString path = InstanceLock::LockPath(Name);
    QCOMPARE(path, dir_->filePath(Name));
    {
        InstanceLock lock;
        QCOMPARE(lock.Acquire(Name), InstanceLock::Result::Acquired);
        QVERIFY(lock.Held());
        QCOMPARE(tryFromOtherProcess(path), 1);

        // A second holder in the same process is refused as well.
        InstanceLock second;
        QCOMPARE(second.Acquire(Name), InstanceLock::Result::AlreadyRunning);
        QVERIFY(!second.Held());

        lock.Release();
        QVERIFY(!lock.Held());
        QCOMPARE(tryFromOtherProcess(path), 0);
        QCOMPARE(second.Acquire(Name), InstanceLock::Result::Acquired);
        QCOMPARE(tryFromOtherProcess(path), 1);
    }
    // Destroying the holder frees the lock.
    QCOMPARE(tryFromOtherProcess(path), 0);
}

void TestInstanceLock::heldByAnotherProcess()
{
    const QString path = InstanceLock::LockPath(Name);
    QProcess holder;
    holder.start(QStringLiteral("flock"),
                 {QStringLiteral("-n"), path, QStringLiteral("sh"), QStringLiteral("-c"),
                  QStringLiteral("echo held; cat >/dev/null")});
    QVERIFY(holder.waitForReadyRead(10000));
    QCOMPARE(holder.readLine().trimmed(), QByteArray("held"));

    InstanceLock lock;
    QCOMPARE(lock.Acquire(Name), InstanceLock::Result::AlreadyRunning);
    QVERIFY(!lock.Held());

    holder.closeWriteChannel(); // the holder ends
    QVERIFY(holder.waitForFinished(10000));
    QCOMPARE(holder.exitCode(), 0);
    QCOMPARE(lock.Acquire(Name), InstanceLock::Result::Acquired);
    QVERIFY(lock.Held());
}

void TestInstanceLock::runtimeFolders()
{
    InstanceLock here;
    QCOMPARE(here.Acquire(Name), InstanceLock::Result::Acquired);

    // Another user's session (another runtime folder) has its own lock.
    QTemporaryDir other;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(other.path()));
    QCOMPARE(InstanceLock::LockPath(Name), other.filePath(Name));
    InstanceLock there;
    QCOMPARE(there.Acquire(Name), InstanceLock::Result::Acquired);
    QVERIFY(here.Held() && there.Held());

    // Without a usable runtime folder the lock lives in a private folder
    // under the temporary folder.
    for (const char *value : {"", "relative/dir", "/nonexistent/scrivel-runtime"}) {
        qputenv("XDG_RUNTIME_DIR", value);
        const QString p = InstanceLock::LockPath(Name);
        QVERIFY2(p.startsWith(QDir::tempPath() + u'/') && p.endsWith(u'/' + Name), qPrintable(p));
    }
}

QTEST_GUILESS_MAIN(TestInstanceLock)
#include "tst_instancelock.moc"
