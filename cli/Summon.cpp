// window, quick and open: calls to the running program on the session bus.
// They never start it: with no program running they say so and fail.
#include "cli/Summon.h"
#include "cli/Command.h"
#include "platform/ActivationToken.h"
#include "platform/ScrivelBusNames.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QVariantMap>

namespace Cli {

int CallProgram(const char *method, const QVariantList &args, qint64 rec)
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return Fail(Msg("스크리벨이 실행되어 있지 않습니다."));
    QDBusMessage m = QDBusMessage::createMethodCall(
        QString::fromLatin1(ScrivelBusNames::Service), QString::fromLatin1(ScrivelBusNames::Path),
        QString::fromLatin1(ScrivelBusNames::Interface), QString::fromLatin1(method));
    m.setArguments(args);
    // The program is never started by the call.
    m.setAutoStartService(false);
    const QDBusMessage reply = bus.call(m, QDBus::Block, 10000);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return Success;
    const QString error = reply.errorName();
    if (error == QLatin1String(ScrivelBusNames::NoSuchRecord))
        return Fail(Msg("레코드가 없습니다: %1").arg(rec));
    if (error == QDBusError::errorString(QDBusError::ServiceUnknown) ||
        error == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"))
        return Fail(Msg("스크리벨이 실행되어 있지 않습니다."));
    // The program's own refusals carry their message.
    if (error == QLatin1String(ScrivelBusNames::NothingToCapture))
        return Fail(reply.errorMessage());
    return Fail(Msg("스크리벨이 응답하지 않습니다: %1").arg(reply.errorMessage()));
}

namespace {

int window(Call &)
{
    return CallProgram("ShowWindow", {});
}

int quick(Call &call)
{
    // The launcher's activation token, passed on so that a Wayland
    // compositor gives the popup the keyboard focus.
    const QVariantMap platformData = ActivationToken::FromLauncher();
    if (platformData.isEmpty())
        return CallProgram("QuickSearch", {call.Arg(0)});
    return CallProgram("QuickSearchWith", {call.Arg(0), platformData});
}

int open(Call &call)
{
    bool ok = false;
    const qint64 rec = call.Arg(0).toLongLong(&ok);
    if (!ok || rec < 1)
        return Usage(Msg("레코드 번호가 잘못되었습니다: %1").arg(call.Arg(0)));
    return CallProgram("ShowRecord", {QVariant::fromValue(qlonglong(rec))}, rec);
}

const Argument quickArguments[] = {{"WORD", "찾을 말 (없으면 지난번 말)", "[WORD]", true}};
const Argument openArguments[] = {{"REC", "레코드 번호 (rec)", nullptr}};

} // namespace

extern const Command WindowCommand{
    "window",
    "실행 중인 스크리벨의 창을 보입니다",
    "실행 중인 스크리벨의 주 창을 보입니다. 스크리벨이 실행되어 있지 않으면 실패합니다(시작하지 않습니다).",
    {},
    {},
    Database::None,
    window,
};

extern const Command QuickCommand{
    "quick",
    "빠른 찾기 창을 엽니다",
    "실행 중인 스크리벨의 빠른 찾기 창을 엽니다. 데스크톱의 키보드 설정에서 이 명령을 단축키로 지정할 수 "
    "있습니다. 스크리벨이 실행되어 있지 않으면 실패합니다(시작하지 않습니다).",
    quickArguments,
    {},
    Database::None,
    quick,
};

extern const Command OpenCommand{
    "open",
    "레코드를 스크리벨 창에서 엽니다",
    "실행 중인 스크리벨의 주 창에 레코드를 불러옵니다. 스크리벨이 실행되어 있지 않거나 레코드가 없으면 "
    "실패합니다.",
    openArguments,
    {},
    Database::None,
    open,
};

} // namespace Cli
