// The user's git as sync runs it: a command over its time limit ends with
// everything it started (here an ssh that never answers), so no process is
// left behind.
#include "TestSupport.h"
#include "sync/Git.h"

#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

class TestSyncGit : public QObject {
    Q_OBJECT
private slots:
    void timeLimitEndsTheWholeCommand();
};

void TestSyncGit::timeLimitEndsTheWholeCommand()
{
    QTemporaryDir dir;
    const QString ssh = dir.filePath(QStringLiteral("ssh"));
    const QString pidFile = dir.filePath(QStringLiteral("ssh.pid"));
    WriteAll(ssh, "#!/bin/sh\necho $$ >\"$(dirname \"$0\")/ssh.pid\"\nexec sleep 600\n");
    QVERIFY(QFile::setPermissions(ssh, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    const QString repo = dir.filePath(QStringLiteral("repo"));
    QVERIFY(QDir().mkpath(repo));
    qputenv("GIT_SSH_COMMAND", QFile::encodeName(ssh));
    Git git(repo);
    QVERIFY(git.Run({QStringLiteral("init"), QStringLiteral("-q")}).Ok());
    QVERIFY(git.Run({QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"),
                     QStringLiteral("ssh://example.invalid/x.git")})
                .Ok());
    const Git::Result r = git.Run({QStringLiteral("fetch"), QStringLiteral("origin")}, 2000);
    QVERIFY(r.timedOut);
    QVERIFY(!r.Ok());
    const qint64 pid = ReadAll(pidFile).trimmed().toLongLong();
    QVERIFY(pid > 0);
    QTRY_VERIFY_WITH_TIMEOUT(::kill(pid_t(pid), 0) != 0, 5000);
}

QTEST_GUILESS_MAIN(TestSyncGit)
#include "tst_syncgit.moc"
