/*
 * Binds the program's global keys through the desktop portal's GlobalShortcuts interface and
 * reports, per purpose, whether each key was taken, held elsewhere or not bound. BindList is the
 * entry point: it skips unchanged keys, drops stale KDE records, and calls BindInSession, which
 * opens a session with CreateSession and adds BindShortcuts when needed. Each portal call goes
 * through Request, which blocks in a local event loop until the Request object's Response arrives
 * or the timeout ends. Where kglobalaccel is on the bus, its own record decides the outcome.
 * Activated signals of the open session are passed on, and a session the desktop closes is bound
 * again.
 */
#include "platform/PortalShortcut.h"
#include "platform/KeyNames.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QDBusVariant>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>

namespace {

const QString Service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString DesktopPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString Interface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString RequestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString SessionInterface = QStringLiteral("org.freedesktop.portal.Session");
const QString RegistryInterface = QStringLiteral("org.freedesktop.host.portal.Registry");
// The application id: the launcher's name.
const QString AppId = QStringLiteral("scrivel");

const QString KdeService = QStringLiteral("org.kde.kglobalaccel");
const QString KdePath = QStringLiteral("/kglobalaccel");
const QString KdeInterface = QStringLiteral("org.kde.KGlobalAccel");

using PortalShortcutEntry = QPair<QString, QVariantMap>;
using PortalShortcutList = QList<PortalShortcutEntry>;

// Waits for one Response signal of a Request object.
class ResponseWaiter : public QObject {
    Q_OBJECT
public:
    // Starts at the refusal code; only answered tells whether a Response really came.
    uint response = 2;
    QVariantMap results;
    bool answered = false;
    QEventLoop loop;
public slots:
    void OnResponse(uint code, const QVariantMap &r)
    {
        response = code;
        results = r;
        answered = true;
        loop.quit();
    }
};

// Turns each shortcut into the portal's (id, properties) pair, with the key written as the
// portal's trigger text.
PortalShortcutList portalList(const QList<GlobalShortcut::Shortcut> &keys)
{
    PortalShortcutList list;
    for (const GlobalShortcut::Shortcut &s : keys) {
        QVariantMap props;
        props.insert(QStringLiteral("description"), s.description);
        props.insert(QStringLiteral("preferred_trigger"), KeyNames::Trigger(s.key));
        list << PortalShortcutEntry{s.id, props};
    }
    return list;
}

// The "shortcuts" of a Response: id -> trigger_description. present tells
// whether the answer had the entry at all.
QHash<QString, QString> boundTriggers(const QVariantMap &results, bool *present)
{
    QHash<QString, QString> triggers;
    const auto it = results.constFind(QStringLiteral("shortcuts"));
    *present = it != results.constEnd();
    if (!*present)
        return triggers;
    PortalShortcutList list;
    if (it->canConvert<QDBusArgument>())
        list = qdbus_cast<PortalShortcutList>(it->value<QDBusArgument>());
    else
        list = it->value<PortalShortcutList>();
    // An entry without trigger_description maps to an empty string, which allTriggered counts as
    // unbound.
    for (const PortalShortcutEntry &e : std::as_const(list))
        triggers.insert(e.first, e.second.value(QStringLiteral("trigger_description")).toString());
    return triggers;
}

// True only when every key's id has a non-blank trigger; an empty keys list gives true.
bool allTriggered(const QHash<QString, QString> &triggers, const QList<GlobalShortcut::Shortcut> &keys)
{
    return std::all_of(keys.cbegin(), keys.cend(),
                       [&](const GlobalShortcut::Shortcut &s) { return !triggers.value(s.id).trimmed().isEmpty(); });
}

} // namespace

// Lets QVariant carry the pair type; the D-Bus registration in the constructor needs it.
Q_DECLARE_METATYPE(PortalShortcutEntry)

PortalShortcut::PortalShortcut(const QDBusConnection &bus, QObject *parent) : GlobalShortcut(parent), bus_(bus)
{
    qDBusRegisterMetaType<PortalShortcutEntry>();
    qDBusRegisterMetaType<PortalShortcutList>();
    // The whole message: its arguments are read by hand, whatever types the
    // portal's version adds at the end.
    bus_.connect(Service, DesktopPath, Interface, QStringLiteral("Activated"), this, SLOT(OnActivated(QDBusMessage)));
    // Checked once here: a kglobalaccel that appears later is not seen, and all Kde* helpers stay
    // inert.
    kde_ = bus_.interface() && bus_.interface()->isServiceRegistered(KdeService).value();
}

bool PortalShortcut::Offered(const QDBusConnection &bus)
{
    if (!bus.isConnected())
        return false;
    QDBusMessage m = QDBusMessage::createMethodCall(
        Service, DesktopPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    m << Interface << QStringLiteral("version");
    const QDBusMessage reply = bus.call(m, QDBus::Block, 3000);
    // Any non-error reply to reading the interface's version property counts as offered; an error
    // or no answer within 3 seconds does not.
    return reply.type() == QDBusMessage::ReplyMessage;
}

QString PortalShortcut::SessionToken()
{
    return QStringLiteral("scrivel_keys");
}

QString PortalShortcut::ChangePlace() const
{
    // The place named depends only on whether kglobalaccel was found.
    return kde_ ? QStringLiteral("시스템 설정 → 단축키") : QStringLiteral("데스크톱의 키보드 설정");
}

QString PortalShortcut::NewToken()
{
    // The low 16 bits of this object's address plus a per-object counter, so each request of one
    // object gets a new token.
    return QStringLiteral("scrivel%1_%2").arg(quintptr(this) & 0xffff).arg(++tokens_);
}

std::optional<uint> PortalShortcut::Request(const QString &method, QVariantList args, QVariantMap *results)
{
    const QString token = NewToken();
    // Precondition: args is not empty and its last element is the options map.
    QVariantMap options = args.takeLast().toMap();
    options.insert(QStringLiteral("handle_token"), token);
    args << options;
    // The Request's path follows from our unique name and the token.
    QString sender = bus_.baseService().mid(1);
    sender.replace(u'.', u'_');
    const QString requestPath = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
    // Connected before the call, so a Response sent at once is not lost.
    ResponseWaiter waiter;
    bus_.connect(Service, requestPath, RequestInterface, QStringLiteral("Response"), &waiter,
                 SLOT(OnResponse(uint, QVariantMap)));
    QDBusMessage call = QDBusMessage::createMethodCall(Service, DesktopPath, Interface, method);
    call.setArguments(args);
    const QDBusMessage reply = bus_.call(call, QDBus::Block, 10000);
    const bool called = reply.type() == QDBusMessage::ReplyMessage;
    // The timer bounds the wait to answerMs_; the loop ends on whichever comes first, the Response
    // or the timeout.
    if (called && !waiter.answered) {
        QTimer::singleShot(answerMs_, &waiter.loop, &QEventLoop::quit);
        waiter.loop.exec();
    }
    // The waiter lives on the stack, so its connection is removed before it goes out of scope.
    bus_.disconnect(Service, requestPath, RequestInterface, QStringLiteral("Response"), &waiter,
                    SLOT(OnResponse(uint, QVariantMap)));
    if (!called || !waiter.answered)
        return std::nullopt;
    if (results)
        *results = waiter.results;
    return waiter.response;
}

QHash<QString, GlobalShortcut::Outcome> PortalShortcut::BindInSession(const QList<Shortcut> &keys, bool again)
{
    QHash<QString, Outcome> out;
    // Gives every key the same result, with no key sequence, and returns the whole map.
    auto all = [&](Result r) {
        for (const Shortcut &s : keys)
            out.insert(s.id, {r, QKeySequence()});
        return out;
    };
    if (!registered_) {
        // A portal without the registry answers with an error: nothing to do.
        QDBusMessage reg =
            QDBusMessage::createMethodCall(Service, DesktopPath, RegistryInterface, QStringLiteral("Register"));
        reg << AppId << QVariantMap();
        bus_.call(reg, QDBus::Block, 3000);
        // Set even when the call fails, so Register is tried once per object.
        registered_ = true;
    }
    const PortalShortcutList list = portalList(keys);
    QVariantMap options;
    options.insert(QStringLiteral("session_handle_token"), SessionToken());
    options.insert(QStringLiteral("shortcuts"), QVariant::fromValue(list));
    QVariantMap results;
    const std::optional<uint> created = Request(QStringLiteral("CreateSession"), {options}, &results);
    // A missing answer (nullopt) and any non-zero code both leave every key not bound.
    if (created != 0u)
        return all(Result::NotBound);
    const QVariant handle = results.value(QStringLiteral("session_handle"));
    // The handle may come as an object path or as plain text.
    session_ = handle.canConvert<QDBusObjectPath>() ? handle.value<QDBusObjectPath>().path() : handle.toString();
    if (session_.isEmpty())
        return all(Result::NotBound);
    bus_.connect(Service, session_, SessionInterface, QStringLiteral("Closed"), this, SLOT(OnClosed(QVariantMap)));
    sessionKeys_ = keys;

    bool present = false;
    QHash<QString, QString> triggers = boundTriggers(results, &present);
    // Only when CreateSession's answer lacks a trigger for some key.
    if (!allTriggered(triggers, keys)) {
        results.clear();
        const std::optional<uint> code = Request(
            QStringLiteral("BindShortcuts"),
            {QVariant::fromValue(QDBusObjectPath(session_)), QVariant::fromValue(list), QString(), QVariantMap()},
            &results);
        if (code != 0u) {
            CloseSession();
            // Code 2 (refused) gives Held; 1 (cancelled) or no answer gives NotBound.
            return all(code == 2u ? Result::Held : Result::NotBound);
        }
        triggers = boundTriggers(results, &present);
    }

    // Empty off KDE, so the portal's triggers decide below.
    const QString component = KdeComponent();
    bool any = false;
    for (const Shortcut &s : keys) {
        Outcome o{Result::NotBound, QKeySequence()};
        if (!component.isEmpty()) {
            // The portal may echo a trigger that kglobalaccel gave to none.
            const QList<QKeySequence> real = KdeKeys(component, s.id);
            if (real.isEmpty())
                o.result = Result::Held;
            else
                o = {Result::Taken, real.first()};
        } else {
            const QString trigger = triggers.value(s.id).trimmed();
            if (!trigger.isEmpty()) {
                const QKeySequence described = KeyNames::FromTrigger(trigger);
                // A trigger text that KeyNames cannot parse still counts as taken, reported with
                // the key asked for.
                o = {Result::Taken, described.isEmpty() ? s.key : described};
            }
        }
        any = any || o.result == Result::Taken;
        out.insert(s.id, o);
    }
    // A key our record under another application id holds: taken from it.
    bool retake = false;
    // again limits the takeover to one pass: the recursive call skips it.
    if (!again && !component.isEmpty()) {
        for (const QString &other : KdeComponents()) {
            if (other == component)
                continue;
            for (const Shortcut &s : keys) {
                if (out.value(s.id).result == Result::Held && KdeKeys(other, s.id).contains(s.key)) {
                    KdeForget(other, s.id);
                    retake = true;
                }
            }
        }
    }
    if (retake) {
        CloseSession();
        // Our own record of the keys asked for, without a key now, goes too.
        for (const Shortcut &s : keys) {
            if (out.value(s.id).result == Result::Held)
                KdeForget(component, s.id);
        }
        // Binds the same keys once more in a fresh session, now that the other records no longer
        // hold them.
        return BindInSession(keys, true);
    }
    // A record left without a key would keep the next try from binding it.
    for (const Shortcut &s : keys) {
        if (!component.isEmpty() && out.value(s.id).result != Result::Taken)
            KdeForget(component, s.id);
    }
    // A session with no key taken is closed rather than left open.
    if (!any)
        CloseSession();
    return out;
}

void PortalShortcut::CloseSession()
{
    if (session_.isEmpty())
        return;
    bus_.disconnect(Service, session_, SessionInterface, QStringLiteral("Closed"), this, SLOT(OnClosed(QVariantMap)));
    QDBusMessage close = QDBusMessage::createMethodCall(Service, session_, SessionInterface, QStringLiteral("Close"));
    bus_.call(close, QDBus::Block, 3000);
    session_.clear();
    sessionKeys_.clear();
}

QStringList PortalShortcut::KdeComponents() const
{
    if (!kde_)
        return {};
    const QDBusMessage reply = bus_.call(
        QDBusMessage::createMethodCall(KdeService, KdePath, KdeInterface, QStringLiteral("allMainComponents")),
        QDBus::Block, 3000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    // Each entry lists a component's names; its first element is the unique name matched below.
    const QList<QStringList> components = qdbus_cast<QList<QStringList>>(reply.arguments().at(0));
    // The id the portal puts before the token is not known here.
    QStringList ours;
    for (const QStringList &c : components) {
        // Matched by suffix, so records made under any application id are found.
        if (!c.isEmpty() && c.first().endsWith(SessionToken()))
            ours << c.first();
    }
    return ours;
}

QString PortalShortcut::KdeComponent() const
{
    const QStringList ours = KdeComponents();
    // The one whose actions are present: our open session's.
    for (const QString &name : ours) {
        QDBusMessage get =
            QDBusMessage::createMethodCall(KdeService, KdePath, KdeInterface, QStringLiteral("getComponent"));
        get << name;
        const QDBusReply<QDBusObjectPath> path = bus_.call(get, QDBus::Block, 3000);
        if (!path.isValid())
            continue;
        const QDBusReply<bool> active =
            bus_.call(QDBusMessage::createMethodCall(KdeService, path.value().path(),
                                                     QStringLiteral("org.kde.kglobalaccel.Component"),
                                                     QStringLiteral("isActive")),
                      QDBus::Block, 3000);
        if (active.isValid() && active.value())
            return name;
    }
    // With no active component, the only one is used; two or more give empty.
    return ours.size() == 1 ? ours.first() : QString();
}

QList<QKeySequence> PortalShortcut::KdeKeys(const QString &component, const QString &id) const
{
    QDBusMessage m = QDBusMessage::createMethodCall(KdeService, KdePath, KdeInterface, QStringLiteral("shortcut"));
    // The action is named by four strings, component and action first, the two display names left
    // empty.
    m << QStringList{component, id, QString(), QString()};
    const QDBusReply<QList<int>> reply = bus_.call(m, QDBus::Block, 3000);
    QList<QKeySequence> keys;
    if (reply.isValid()) {
        for (int k : reply.value()) {
            // Zero entries stand for no key and are skipped.
            if (k)
                keys << QKeySequence(k);
        }
    }
    return keys;
}

void PortalShortcut::KdeForget(const QString &component, const QString &id) const
{
    QDBusMessage m = QDBusMessage::createMethodCall(KdeService, KdePath, KdeInterface, QStringLiteral("unregister"));
    m << component << id;
    bus_.call(m, QDBus::Block, 3000);
}

QHash<QString, GlobalShortcut::Outcome> PortalShortcut::BindList(const QList<Shortcut> &wanted,
                                                                 const QHash<QString, QKeySequence> &bound)
{
    QHash<QString, Outcome> out;
    QList<Shortcut> keys;
    for (const Shortcut &s : wanted) {
        // A purpose with no key counts as taken with an empty key and never reaches the portal.
        if (s.key.isEmpty())
            out.insert(s.id, {Result::Taken, QKeySequence()});
        else
            keys << s;
    }
    // The same keys, bound in the open session: nothing to do.
    const bool same = !session_.isEmpty() && keys.size() == sessionKeys_.size() &&
        std::all_of(keys.cbegin(), keys.cend(), [&](const Shortcut &s) { return bound.value(s.id) == s.key; });
    // Requires an open session, the same number of keys as it bound, and each wanted key equal to
    // the bound one; bound is the caller's record of what is held now.
    if (same) {
        for (const Shortcut &s : keys)
            out.insert(s.id, {Result::Taken, s.key});
        return out;
    }
    // Any other change needs a new session, since a session binds once.
    CloseSession();
    // A key changed or released in this run: the desktop's record of the
    // old one goes, or it would win over the new key (KDE). The first bind
    // of a run keeps the record, and with it a key the user chose in the
    // desktop's settings.
    for (const QString &component : KdeComponents()) {
        for (const Shortcut &s : wanted) {
            // Example: on the first bind of a run tried_ is empty, so nothing is forgotten; after
            // a purpose is tried, changing its key drops its record in every component of ours.
            if (tried_.contains(s.id) && s.key != bound.value(s.id))
                KdeForget(component, s.id);
        }
    }
    for (const Shortcut &s : wanted)
        tried_.insert(s.id);
    if (keys.isEmpty())
        return out;

    QHash<QString, Outcome> got = BindInSession(keys);
    // A key that could not be taken: its earlier key is bound again.
    QList<Shortcut> again;
    bool retry = false;
    for (const Shortcut &s : keys) {
        if (got.value(s.id).result == Result::Taken) {
            again << s;
        } else if (!bound.value(s.id).isEmpty()) {
            // The failed key is replaced by the one bound before it, so the purpose keeps working.
            again << Shortcut{s.id, s.description, bound.value(s.id)};
            retry = true;
        }
    }
    if (retry) {
        CloseSession();
        // A second session, with the taken keys and the old keys of the failed ones.
        const QHash<QString, Outcome> restored = BindInSession(again);
        for (const Shortcut &s : keys) {
            const Outcome r = restored.value(s.id);
            // A key that was taken gets the second session's outcome; a failed one keeps its
            // failure, but its bound records the old key only if that came back. Example: Ctrl+J
            // wanted, held elsewhere, Ctrl+K before: result Held, bound Ctrl+K.
            if (got.value(s.id).result == Result::Taken)
                got.insert(s.id, r);
            else
                got[s.id].bound = r.result == Result::Taken ? r.bound : QKeySequence();
        }
    }
    // got covers only purposes with keys, so the keyless entries already in out are not touched.
    out.insert(got);
    return out;
}

void PortalShortcut::OnActivated(const QDBusMessage &signal)
{
    const QVariantList args = signal.arguments();
    // At least the session path and the shortcut id are needed.
    if (args.size() < 2)
        return;
    const QString session = args.at(0).value<QDBusObjectPath>().path();
    const QString id = args.at(1).toString();
    // Another client's session, or a purpose for which Bound gives no key, is ignored.
    if (session_.isEmpty() || session != session_ || Bound(id).isEmpty())
        return;
    QVariantMap options;
    // The options map, with the activation token, is the fourth argument, after the timestamp.
    if (args.size() > 3)
        options = qdbus_cast<QVariantMap>(args.at(3));
    emit Activated(id, options.value(QStringLiteral("activation_token")).toString());
}

void PortalShortcut::OnClosed(const QVariantMap &)
{
    // The desktop ended the session: bind the keys again a moment later.
    bus_.disconnect(Service, session_, SessionInterface, QStringLiteral("Closed"), this, SLOT(OnClosed(QVariantMap)));
    const QList<Shortcut> keys = sessionKeys_;
    // Cleared first, so the next BindList finds no open session and binds afresh instead of
    // returning early.
    session_.clear();
    sessionKeys_.clear();
    QTimer::singleShot(1000, this, [this, keys]() {
        QList<Shortcut> list;
        for (const Shortcut &s : keys)
            list << Shortcut{s.id, s.description, Bound(s.id)};
        BindAll(list);
    });
}

#include "PortalShortcut.moc"
