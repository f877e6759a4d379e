// sync: the collection through the user's git (sync/Round.h).
#include "cli/Command.h"
#include "cli/Output.h"
#include "platform/InstanceLock.h"
#include "platform/ScrivelBusNames.h"
#include "settings/Cmain.h"
#include "sync/Round.h"
#include "sync/Status.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileInfo>

namespace Cli {

namespace {

// The running program on the session bus.
QDBusMessage callProgram(const char *method, int timeoutMs)
{
    QDBusMessage m = QDBusMessage::createMethodCall(
        QString::fromLatin1(ScrivelBusNames::Service), QString::fromLatin1(ScrivelBusNames::Path),
        QString::fromLatin1(ScrivelBusNames::Interface), QString::fromLatin1(method));
    m.setAutoStartService(false);
    return QDBusConnection::sessionBus().call(m, QDBus::Block, timeoutMs);
}

bool sameFile(const QString &a, const QString &b)
{
    const QString ca = QFileInfo(a).canonicalFilePath(), cb = QFileInfo(b).canonicalFilePath();
    return !ca.isEmpty() && ca == cb;
}

// A round asked of the running program when it has this collection open:
// the exit status, or -1 when it does not answer for it.
int askProgram(const QString &dbPath)
{
    if (!QDBusConnection::sessionBus().isConnected())
        return -1;
    const QDBusMessage where = callProgram("CollectionPath", 10000);
    if (where.type() != QDBusMessage::ReplyMessage || where.arguments().isEmpty() ||
        !sameFile(where.arguments().constFirst().toString(), dbPath))
        return -1;
    // A round may wait for one under way and for git's own time limits.
    const QDBusMessage reply = callProgram("Sync", 30 * 60 * 1000);
    if (reply.type() == QDBusMessage::ReplyMessage) {
        Print(reply.arguments().value(0).toString());
        return Success;
    }
    if (reply.errorName() == QLatin1String(ScrivelBusNames::SyncFailed))
        return Fail(Msg("동기화하지 못했습니다: %1").arg(reply.errorMessage()));
    return Fail(Msg("스크리벨이 응답하지 않습니다: %1").arg(reply.errorMessage()));
}

const Argument syncArguments[] = {
    {"동작",
     "init: REMOTE로 동기화 폴더를 만들고 처음 동기화합니다. status: 동기화가 할 일을 보여 줍니다. 없으면: 한 번 "
     "동기화합니다.",
     "[init|status]", true},
    {"REMOTE", "init의 원격 저장소 (git이 받는 URL이나 경로)", "[REMOTE]", true},
};

// A collection file's path, the same for every way of naming it.
QString collectionKey(const QString &path)
{
    const QFileInfo file(path);
    const QString folder = QFileInfo(file.absolutePath()).canonicalFilePath();
    return (folder.isEmpty() ? file.absolutePath() : folder) + u'/' + file.fileName();
}

// The window and a round never work on one collection at the same time. A
// round on the collection the program opens, or on the one the program
// holding the instance lock says it has open (one that says nothing counts
// as having any), holds the instance lock as the window does, naming its
// collection; a round on another collection leaves the lock alone, so
// rounds on different collections never meet it. False when the program
// has this collection open.
bool keepWindowOut(const QString &dbPath, InstanceLock &lock)
{
    const QString name = QString::fromLatin1(ProgramInstanceName);
    const QString own = collectionKey(dbPath);
    const QString folder = CMain::DataFolder();
    const auto ours = [&](const QString &holder) { return holder.isEmpty() || collectionKey(holder) == own; };
    if (!(ours(InstanceLock::Holder(name)) ||
          (!folder.isEmpty() && collectionKey(folder + QStringLiteral("Scrivel.rdb")) == own)))
        return true;
    switch (lock.Acquire(name)) {
    case InstanceLock::Result::Acquired: lock.Describe(own); return true;
    case InstanceLock::Result::AlreadyRunning: return !ours(InstanceLock::Holder(name));
    case InstanceLock::Result::Failed: return true;
    }
    return true;
}

int sync(Call &call)
{
    const QString action = call.Arg(0);
    const bool init = action == QLatin1String("init");
    const bool status = action == QLatin1String("status");
    if (!action.isEmpty() && !init && !status)
        return Usage(Msg("알 수 없는 동작: %1 (init, status)").arg(action));
    if (init && call.Arg(1).isEmpty())
        return Usage(Msg("원격 저장소를 지정해 주세요: scrivel-cli sync init REMOTE"));
    if (!init && !call.Arg(1).isEmpty())
        return Usage(Msg("인수가 너무 많습니다: %1").arg(call.Arg(1)));

    // Two rounds on one collection never run at the same time (the round
    // holds the collection's own lock), nor the window and a round on the
    // window's collection: while the program runs, it runs the round asked
    // for here.
    if (Sync::RoundRunning(call.DatabasePath()) && (init || status))
        return Fail(Sync::AnotherRoundMessage());
    InstanceLock lock;
    if (!keepWindowOut(call.DatabasePath(), lock)) {
        // The running program runs the round of its own collection.
        if (!init && !status) {
            const int asked = askProgram(call.DatabasePath());
            if (asked >= 0)
                return asked;
        }
        return Fail(Sync::RoundRunning(call.DatabasePath()) ? Sync::AnotherRoundMessage()
                                                            : Msg("스크리벨이 실행 중입니다. 종료한 뒤 동기화하세요."));
    }

    if (init) {
        const QString warning = Sync::FileSyncWarning(call.DatabasePath());
        if (!warning.isEmpty())
            Out::Err(warning);
    }
    const Sync::Outcome o = init ? Sync::Init(call.DatabasePath(), call.Arg(1))
        : status                 ? Sync::Status(call.DatabasePath())
                                 : Sync::Round(call.DatabasePath());
    if (!o.ok) {
        for (const QString &notice : o.notices)
            Out::Err(notice);
        return Fail(Msg("동기화하지 못했습니다: %1").arg(o.message));
    }
    QString summary = status ? Sync::StatusText(o.counts) : Sync::Summary(o.counts);
    for (const QString &notice : o.notices)
        summary += notice + u'\n';
    Print(summary);
    return Success;
}

} // namespace

extern const Command SyncCommand{
    "sync",
    "git 원격 저장소를 거쳐 다른 컴퓨터의 모음과 동기화합니다",
    "git 원격 저장소를 거쳐 다른 컴퓨터의 모음과 동기화합니다. 레코드마다 파일 하나를 동기화 폴더(모음 옆의 Sync)에 "
    "쓰고, 커밋하고, 원격의 변경을 합쳐 모음에 들이고, 푸시합니다.",
    syncArguments,
    {},
    Database::Path,
    sync,
};

} // namespace Cli
