#include "platform/PortalPaste.h"
#include "platform/WholeFile.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStandardPaths>

namespace {

const QString Service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString DesktopPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString Interface = QStringLiteral("org.freedesktop.portal.RemoteDesktop");
const QString RequestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString SessionInterface = QStringLiteral("org.freedesktop.portal.Session");

// RemoteDesktop's device types and persist modes.
constexpr uint Keyboard = 1;
constexpr uint PersistUntilRevoked = 2;

// A restore token is a short printable string; anything else in the file
// is not one.
constexpr qsizetype MaxTokenBytes = 512;

QString PathOf(const QVariant &v)
{
    return v.canConvert<QDBusObjectPath>() ? v.value<QDBusObjectPath>().path() : v.toString();
}

} // namespace

PortalPaste::PortalPaste(const QDBusConnection &bus, const QString &tokenFile, QObject *parent)
    : PasteInto(parent), bus_(bus), tokenFile_(tokenFile)
{
    answerTimer_.setSingleShot(true);
    connect(&answerTimer_, &QTimer::timeout, this,
            [this]() { Failed(QStringLiteral("데스크톱 포털이 답하지 않아 붙여 넣지 못했습니다.")); });
    poll_.setInterval(PollMs);
    connect(&poll_, &QTimer::timeout, this, &PortalPaste::Poll);
}

PortalPaste::~PortalPaste()
{
    CloseSession();
}

bool PortalPaste::Offered(const QDBusConnection &bus)
{
    if (!bus.isConnected())
        return false;
    QDBusMessage m = QDBusMessage::createMethodCall(
        Service, DesktopPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    m << Interface << QStringLiteral("AvailableDeviceTypes");
    const QDBusMessage reply = bus.call(m, QDBus::Block, 3000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    return reply.arguments().first().value<QDBusVariant>().variant().toUInt() & Keyboard;
}

QString PortalPaste::TokenFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
        QStringLiteral("/Scrivel/remote-desktop.token");
}

void PortalPaste::RememberTarget()
{
    // A window of this program with the focus (the main window) is no
    // target.
    target_ = !QGuiApplication::focusWindow();
}

void PortalPaste::Paste()
{
    if (pending_)
        return;
    if (!target_) {
        emit Finished(false, QStringLiteral("붙여 넣을 창이 없습니다."));
        return;
    }
    pending_ = true;
    switch (stage_) {
    case Stage::Ready:
        waited_.start();
        steadyPolls_ = 0;
        poll_.start();
        break;
    case Stage::None: {
        QVariantMap options;
        // A token of its own for every session of the run.
        static int sessions = 0;
        options.insert(QStringLiteral("session_handle_token"), QStringLiteral("scrivel_paste%1").arg(++sessions));
        Ask(Stage::Creating, QStringLiteral("CreateSession"), {options});
        break;
    }
    default: break; // the session is being set up: the paste follows
    }
}

void PortalPaste::Ask(Stage stage, const QString &method, QVariantList args)
{
    const QString token = QStringLiteral("scrivel_paste_request%1").arg(++tokens_);
    QVariantMap options = args.takeLast().toMap();
    options.insert(QStringLiteral("handle_token"), token);
    args << options;
    // The Request's path follows from our unique name and the token: its
    // answer is watched before the call, so it cannot be missed.
    QString sender = bus_.baseService().mid(1);
    sender.replace(u'.', u'_');
    request_ = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
    bus_.connect(Service, request_, RequestInterface, QStringLiteral("Response"), this,
                 SLOT(OnResponse(uint, QVariantMap)));
    stage_ = stage;
    answerTimer_.start(answerMs_);
    QDBusMessage call = QDBusMessage::createMethodCall(Service, DesktopPath, Interface, method);
    call.setArguments(args);
    auto *watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, 10000), this);
    const QString request = request_;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, request]() {
        watcher->deleteLater();
        if (watcher->isError() && request == request_)
            Failed(QStringLiteral("데스크톱 포털이 키 입력을 받지 않습니다."));
    });
}

void PortalPaste::OnResponse(uint code, const QVariantMap &results)
{
    // Only one Request is watched at a time: this is its answer.
    bus_.disconnect(Service, request_, RequestInterface, QStringLiteral("Response"), this,
                    SLOT(OnResponse(uint, QVariantMap)));
    request_.clear();
    answerTimer_.stop();
    if (code != 0) {
        if (stage_ == Stage::Starting)
            RemoveToken(); // it went with the start it was offered to
        Failed(code == 1 ? QStringLiteral("키 입력을 허락받지 못해 붙여 넣지 못했습니다.")
                         : QStringLiteral("데스크톱이 키 입력을 거절했습니다."));
        return;
    }
    switch (stage_) {
    case Stage::Creating: {
        session_ = PathOf(results.value(QStringLiteral("session_handle")));
        if (session_.isEmpty()) {
            Failed(QStringLiteral("데스크톱 포털이 키 입력을 받지 않습니다."));
            return;
        }
        bus_.connect(Service, session_, SessionInterface, QStringLiteral("Closed"), this, SLOT(OnClosed(QVariantMap)));
        QVariantMap options;
        options.insert(QStringLiteral("types"), Keyboard);
        options.insert(QStringLiteral("multiple"), false);
        options.insert(QStringLiteral("persist_mode"), PersistUntilRevoked);
        const QString token = ReadToken();
        if (!token.isEmpty())
            options.insert(QStringLiteral("restore_token"), token);
        Ask(Stage::Selecting, QStringLiteral("SelectDevices"),
            {QVariant::fromValue(QDBusObjectPath(session_)), options});
        break;
    }
    case Stage::Selecting:
        Ask(Stage::Starting, QStringLiteral("Start"),
            {QVariant::fromValue(QDBusObjectPath(session_)), QString(), QVariantMap()});
        break;
    case Stage::Starting: {
        const QString token = results.value(QStringLiteral("restore_token")).toString();
        if (!token.isEmpty())
            WriteToken(token);
        else
            RemoveToken();
        if (!(results.value(QStringLiteral("devices")).toUInt() & Keyboard)) {
            Failed(QStringLiteral("데스크톱이 키보드 입력을 허락하지 않았습니다."));
            return;
        }
        stage_ = Stage::Ready;
        if (pending_) {
            // The question, if one was shown, took the focus for a while.
            waited_.start();
            steadyPolls_ = 0;
            poll_.start();
        }
        break;
    }
    default: break;
    }
}

void PortalPaste::OnClosed(const QVariantMap &)
{
    // The desktop ended the session (the user revoked it): the next paste
    // starts a new one.
    bus_.disconnect(Service, session_, SessionInterface, QStringLiteral("Closed"), this, SLOT(OnClosed(QVariantMap)));
    session_.clear();
    if (stage_ == Stage::Ready && !pending_)
        stage_ = Stage::None;
    else if (stage_ == Stage::Ready)
        Failed(QStringLiteral("데스크톱이 키 입력을 끝냈습니다."));
}

void PortalPaste::Failed(const QString &reason)
{
    if (!request_.isEmpty()) {
        bus_.disconnect(Service, request_, RequestInterface, QStringLiteral("Response"), this,
                        SLOT(OnResponse(uint, QVariantMap)));
        request_.clear();
    }
    answerTimer_.stop();
    poll_.stop();
    CloseSession();
    stage_ = Stage::None;
    if (pending_) {
        pending_ = false;
        emit Finished(false, reason);
    }
}

void PortalPaste::CloseSession()
{
    if (session_.isEmpty())
        return;
    bus_.disconnect(Service, session_, SessionInterface, QStringLiteral("Closed"), this, SLOT(OnClosed(QVariantMap)));
    bus_.send(QDBusMessage::createMethodCall(Service, session_, SessionInterface, QStringLiteral("Close")));
    session_.clear();
}

void PortalPaste::Poll()
{
    // The compositor gives the focus back once the popup is unmapped: none
    // of our windows has it then.
    if (QGuiApplication::focusWindow()) {
        steadyPolls_ = 0;
        if (waited_.elapsed() > FocusWaitMs) {
            poll_.stop();
            pending_ = false;
            emit Finished(false, QStringLiteral("원래 창이 초점을 다시 받지 못했습니다."));
        }
        return;
    }
    // A few looks more: the other window's keyboard focus arrives after
    // ours has left.
    if (++steadyPolls_ < 5)
        return;
    poll_.stop();
    SendKey();
}

void PortalPaste::SendKey()
{
    const PasteKeys::KeySyms codes = PasteKeys::KeyCodes(Target().key);
    QList<QPair<quint32, uint>> presses;
    for (quint32 m : codes.modifiers) {
        if (m)
            presses << qMakePair(m, 1u);
    }
    presses << qMakePair(codes.key, 1u) << qMakePair(codes.key, 0u);
    for (int i = int(std::size(codes.modifiers)) - 1; i >= 0; --i) {
        if (codes.modifiers[i])
            presses << qMakePair(codes.modifiers[i], 0u);
    }
    // In order on the one connection; the last answer tells how it went.
    QDBusPendingCall last = QDBusPendingCall::fromCompletedCall(QDBusMessage());
    for (const auto &p : std::as_const(presses)) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(Service, DesktopPath, Interface, QStringLiteral("NotifyKeyboardKeycode"));
        call << QVariant::fromValue(QDBusObjectPath(session_)) << QVariantMap() << int(p.first) << p.second;
        last = bus_.asyncCall(call, 3000);
    }
    auto *watcher = new QDBusPendingCallWatcher(last, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher]() {
        watcher->deleteLater();
        pending_ = false;
        if (watcher->isError()) {
            // A session the desktop no longer knows: the next paste starts
            // a new one.
            CloseSession();
            stage_ = Stage::None;
            emit Finished(false, QStringLiteral("데스크톱 포털이 키 입력을 받지 않습니다."));
        } else {
            emit Finished(true, QString());
        }
    });
}

QString PortalPaste::ReadToken() const
{
    // A file that is not ours (a link planted there) is not read.
    const QFileInfo fi(tokenFile_);
    if (fi.isSymLink() || !fi.isFile() || fi.size() > MaxTokenBytes)
        return QString();
    QFile f(tokenFile_);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll()).trimmed();
}

void PortalPaste::RemoveToken() const
{
    const QFileInfo fi(tokenFile_);
    if (fi.isFile() && !fi.isSymLink())
        QFile::remove(tokenFile_);
}

void PortalPaste::WriteToken(const QString &token) const
{
    const QFileInfo fi(tokenFile_);
    // Never through a link, and never a file of another kind.
    if (fi.isSymLink() || (fi.exists() && !fi.isFile()) || token.toUtf8().size() > MaxTokenBytes)
        return;
    if (!QDir().mkpath(fi.absolutePath()))
        return;
    QString reason;
    if (WholeFile::Write(tokenFile_, token.toUtf8() + '\n', &reason))
        QFile::setPermissions(tokenFile_, QFile::ReadOwner | QFile::WriteOwner);
}
