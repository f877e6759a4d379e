/*
 * Runs git as child processes for one sync folder. Each command gets the folder's forced settings,
 * no terminal prompt, its own process group and a deadline, and it can be stopped from another
 * thread. A process-wide list keyed by folder carries the stops: AllowStop adds an entry, Stop
 * marks it, Run polls it, and EndStop removes it and reports whether a stop came. Objects are read
 * through one long-lived cat-file --batch process per Git, which is restarted after any protocol
 * failure.
 */
#include "sync/Git.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QMutex>
#include <QStandardPaths>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

// Run in the child before git starts: a process group of its own, so that a
// time-out ends git's helpers (ssh) too, and an end together with ours.
void ownGroupDyingWithParent()
{
    // setpgid makes git the leader of a new group that killGroup can end as a whole;
    // PR_SET_PDEATHSIG kills git if this process dies.
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
}

// The folder's settings on every command, above the user's and the
// repository's configuration: links are checked out as plain files, and
// the folder's sparse-checkout list keeps paths that cannot be created out.
QStringList OwnSettings(const QString &folder)
{
    return {QStringLiteral("-C"), folder,
            QStringLiteral("-c"), QStringLiteral("core.symlinks=false"),
            QStringLiteral("-c"), QStringLiteral("core.sparseCheckout=true"),
            QStringLiteral("-c"), QStringLiteral("core.sparseCheckoutCone=false")};
}

void killGroup(QProcess &p)
{
    const qint64 pid = p.processId();
    // A negative pid signals the whole process group, so helpers such as ssh end with git; the
    // wait afterwards reaps the child.
    if (pid > 0)
        ::kill(-pid_t(pid), SIGKILL);
    p.kill();
    p.waitForFinished(5000);
}

// The folders whose commands may be stopped, each with whether a stop came.
struct StopList {
    QMutex mutex;
    QHash<QString, bool> folders;
};

StopList &stopList()
{
    static StopList list;
    return list;
}

enum class StopState { NotAllowed, Allowed, Asked };

StopState stopState(const QString &folder)
{
    StopList &list = stopList();
    const QMutexLocker lock(&list.mutex);
    const auto it = list.folders.constFind(folder);
    // No entry means stops are not allowed, false means allowed but not asked, and true means
    // asked.
    return it == list.folders.cend() ? StopState::NotAllowed : *it ? StopState::Asked : StopState::Allowed;
}

// How often a command that may be stopped looks whether it should.
constexpr int StopLookMs = 100;

} // namespace

void Git::AllowStop(const QString &folder)
{
    StopList &list = stopList();
    const QMutexLocker lock(&list.mutex);
    list.folders.insert(folder, false);
}

bool Git::EndStop(const QString &folder)
{
    StopList &list = stopList();
    const QMutexLocker lock(&list.mutex);
    // take removes the entry and returns false for a folder that had none.
    return list.folders.take(folder);
}

bool Git::Stop(const QString &folder)
{
    StopList &list = stopList();
    const QMutexLocker lock(&list.mutex);
    const auto it = list.folders.find(folder);
    if (it == list.folders.end())
        return false;
    *it = true;
    return true;
}

Git::Git(const QString &folder) : folder_(folder), env_(QProcessEnvironment::systemEnvironment())
{
    // Set in the environment copy given to every child, so git fails instead of asking for
    // credentials.
    env_.insert(QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0"));
}

Git::~Git()
{
    if (batch_) {
        // Closing stdin lets cat-file end on its own; if it takes more than 5 s, it is killed
        // together with its group.
        batch_->closeWriteChannel();
        if (!batch_->waitForFinished(5000))
            killGroup(*batch_);
    }
}

void Git::ChooseSsh() const
{
    // ssh would ask for a passphrase or a host key on the terminal; in batch
    // mode it fails instead. An ssh command the user chose stays theirs.
    sshChosen_ = true;
    if (env_.contains(QStringLiteral("GIT_SSH_COMMAND")) || env_.contains(QStringLiteral("GIT_SSH")))
        return;
    const Result r = Run({QStringLiteral("config"), QStringLiteral("--get"), QStringLiteral("core.sshCommand")});
    if (!(r.Ok() && !r.out.trimmed().isEmpty()))
        env_.insert(QStringLiteral("GIT_SSH_COMMAND"), QStringLiteral("ssh -o BatchMode=yes"));
}

bool Git::Available()
{
    return !QStandardPaths::findExecutable(QStringLiteral("git")).isEmpty();
}

QString Git::MissingMessage()
{
    return QString::fromUtf8("git 프로그램을 찾을 수 없습니다. git을 설치해 주세요.");
}

void Git::Prepare(QProcess &p) const
{
    p.setProcessEnvironment(env_);
    p.setProgram(QStringLiteral("git"));
    p.setChildProcessModifier(ownGroupDyingWithParent);
}

Git::Result Git::Run(const QStringList &args, int timeLimitMs) const
{
    return Run(args, timeLimitMs, QByteArray());
}

Git::Result Git::Run(const QStringList &args, int timeLimitMs, const QByteArray &input) const
{
    Result r;
    const QString command = args.value(0);
    if (!sshChosen_ &&
        (command == QLatin1String("fetch") || command == QLatin1String("push") ||
         command == QLatin1String("ls-remote")))
        ChooseSsh();
    // The stop state is read once before starting. A folder without AllowStop never polls, and a
    // stop that was already asked skips the command.
    StopState stop = stopState(folder_);
    if (stop == StopState::Asked) {
        r.stopped = true;
        return r;
    }
    QProcess p;
    Prepare(p);
    p.setArguments(OwnSettings(folder_) + args);
    // Without input, stdin is the null device, so a git that reads it sees end of file at once.
    if (input.isEmpty())
        p.setStandardInputFile(QProcess::nullDevice());
    const QDeadlineTimer deadline(timeLimitMs);
    p.start();
    if (!p.waitForStarted(int(deadline.remainingTime()))) {
        r.err = p.errorString().toUtf8();
        return r;
    }
    if (!input.isEmpty()) {
        p.write(input);
        p.closeWriteChannel();
    }
    // A command that may be stopped waits in short steps and looks between them.
    const auto waitStep = [&]() {
        // The 1 ms floor keeps an expired deadline from turning into a zero or negative wait. An
        // allowed stop wakes every 100 ms, so a 30 s limit gives up to 300 looks.
        const qint64 left = std::max<qint64>(deadline.remainingTime(), 1);
        return int(stop == StopState::Allowed ? std::min<qint64>(left, StopLookMs) : left);
    };
    while (!p.waitForFinished(waitStep())) {
        // Only a command that can be stopped, is still running and is within its deadline goes on
        // waiting. Any other failed wait counts as a time-out, unless a stop was found.
        if (stop == StopState::Allowed && !deadline.hasExpired() && p.state() != QProcess::NotRunning) {
            stop = stopState(folder_);
            if (stop != StopState::Asked)
                continue;
            r.stopped = true;
        } else {
            r.timedOut = true;
        }
        killGroup(p);
        r.err = p.readAllStandardError();
        return r;
    }
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    r.ran = p.exitStatus() == QProcess::NormalExit;
    r.exitCode = p.exitCode();
    return r;
}

bool Git::ReadObject(const QString &sha, QByteArray *bytes, QString *reason) const
{
    if (!batch_) {
        batch_ = std::make_unique<QProcess>();
        Prepare(*batch_);
        batch_->setArguments({QStringLiteral("-C"), folder_, QStringLiteral("cat-file"), QStringLiteral("--batch")});
        batch_->start();
        if (!batch_->waitForStarted(TimeLimitMs)) {
            *reason = QString::fromUtf8("git cat-file 실패: %1").arg(batch_->errorString());
            batch_.reset();
            return false;
        }
    }
    QProcess &p = *batch_;
    const QDeadlineTimer deadline(TimeLimitMs);
    auto fail = [&](const QString &why) {
        *reason = QString::fromUtf8("git cat-file 실패: %1").arg(why);
        killGroup(p);
        batch_.reset();
        return false;
    };
    p.write(sha.toLatin1() + '\n');
    // "<sha> <type> <size>\n<bytes>\n", or "<sha> missing\n".
    while (!p.canReadLine()) {
        if (p.state() != QProcess::Running || !p.waitForReadyRead(int(std::max<qint64>(deadline.remainingTime(), 1))))
            return fail(deadline.hasExpired() ? QString::fromUtf8("시간 초과")
                                              : QString::fromUtf8(p.readAllStandardError()));
    }
    // A present object gives three fields. The missing answer has two and leaves the stream in
    // step, so the process is kept.
    const QList<QByteArray> head = p.readLine().trimmed().split(' ');
    if (head.size() != 3) {
        *reason = QString::fromUtf8("git cat-file: %1 %2").arg(sha, QString::fromUtf8(head.value(1)));
        return false;
    }
    bool ok = false;
    const qint64 size = head[2].toLongLong(&ok);
    if (!ok || size < 0)
        return fail(QString::fromUtf8(head.join(' ')));
    bytes->clear();
    bytes->reserve(size);
    // Reads size + 1 bytes to take the LF after the object too, in as many reads as the pipe
    // needs; a 10-byte blob reads 11 bytes and chops one.
    while (bytes->size() < size + 1) {
        if (p.bytesAvailable() == 0 &&
            (p.state() != QProcess::Running || !p.waitForReadyRead(int(std::max<qint64>(deadline.remainingTime(), 1)))))
            return fail(QString::fromUtf8("시간 초과"));
        bytes->append(p.read(size + 1 - bytes->size()));
    }
    bytes->chop(1); // the LF after the object
    return true;
}

QString Git::Describe(const QStringList &args, const Result &r, int timeLimitMs)
{
    const QString what = QStringLiteral("git ") + args.value(0);
    if (r.stopped)
        return QString::fromUtf8("%1을(를) 멈췄습니다.").arg(what);
    if (r.timedOut)
        return QString::fromUtf8("%1이(가) %2초 안에 끝나지 않았습니다.").arg(what).arg(timeLimitMs / 1000);
    QString detail = QString::fromUtf8(r.err).trimmed();
    // A run that never ended normally, kept exit code -1 and left no stderr gets a fixed text
    // instead of a bare number.
    if (!r.ran && r.exitCode == -1 && detail.isEmpty())
        detail = QString::fromUtf8("git을 실행할 수 없습니다.");
    return QString::fromUtf8("%1 실패: %2").arg(what, detail.isEmpty() ? QString::number(r.exitCode) : detail);
}
