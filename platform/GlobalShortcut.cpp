#include "platform/GlobalShortcut.h"
#include "platform/PortalShortcut.h"
#include "platform/X11KeyGrab.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <algorithm>

#include <xcb/xcb.h>

const QString GlobalShortcut::QuickSearchId = QStringLiteral("quick-search");

GlobalShortcut::Shortcut GlobalShortcut::QuickSearch(const QKeySequence &key)
{
    return {QuickSearchId, QStringLiteral("스크리벨 빠른 찾기"), key};
}

const QString GlobalShortcut::CaptureId = QStringLiteral("capture");

GlobalShortcut::Shortcut GlobalShortcut::Capture(const QKeySequence &key)
{
    return {CaptureId, QStringLiteral("스크리벨 빠른 저장"), key};
}

QHash<QString, GlobalShortcut::Outcome> GlobalShortcut::BindAll(const QList<Shortcut> &list)
{
    QList<Shortcut> wanted;
    QHash<QString, Outcome> clashes;
    QList<QKeySequence> keys;
    for (Shortcut s : list) {
        if (s.key.count() > 1)
            s.key = QKeySequence(s.key[0]);
        asked_.insert(s.id, s);
        if (!order_.contains(s.id))
            order_ << s.id;
        if (!s.key.isEmpty() && keys.contains(s.key)) {
            // The key of an earlier purpose: this one keeps what it had.
            clashes.insert(s.id, {Result::Held, QKeySequence()});
            s.key = bound_.value(s.id);
            if (keys.contains(s.key))
                s.key = QKeySequence();
        }
        keys << s.key;
        wanted << s;
    }
    // The purposes bound before and missing now are released.
    for (const QString &id : std::as_const(order_)) {
        const bool listed = std::any_of(wanted.cbegin(), wanted.cend(), [&](const Shortcut &s) { return s.id == id; });
        if (!listed && bound_.contains(id))
            wanted << Shortcut{id, asked_.value(id).description, QKeySequence()};
    }
    QHash<QString, Outcome> out = BindList(wanted, bound_);
    bound_.clear();
    for (auto it = out.begin(); it != out.end(); ++it) {
        if (!it->bound.isEmpty())
            bound_.insert(it.key(), it->bound);
        if (clashes.contains(it.key()))
            it->result = Result::Held;
    }
    return out;
}

GlobalShortcut::Result GlobalShortcut::Bind(const Shortcut &shortcut)
{
    QList<Shortcut> list;
    bool listed = false;
    for (const QString &id : std::as_const(order_)) {
        if (id == shortcut.id) {
            list << shortcut;
            listed = true;
        } else if (bound_.contains(id)) {
            list << Shortcut{id, asked_.value(id).description, bound_.value(id)};
        }
    }
    if (!listed)
        list << shortcut;
    // The other purposes keep what was asked for them.
    const QHash<QString, Shortcut> asked = asked_;
    const Result result = BindAll(list).value(shortcut.id).result;
    for (auto it = asked.cbegin(); it != asked.cend(); ++it) {
        if (it.key() != shortcut.id)
            asked_.insert(it.key(), it.value());
    }
    return result;
}

std::unique_ptr<GlobalShortcut> GlobalShortcut::ForSession(QObject *parent)
{
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("xcb")) {
        if (auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>()) {
            xcb_connection_t *c = x11->connection();
            const xcb_setup_t *setup = xcb_get_setup(c);
            const xcb_screen_t *screen = xcb_setup_roots_iterator(setup).data;
            if (screen)
                return std::make_unique<X11KeyGrab>(c, screen->root, parent);
        }
    } else if (platform.startsWith(QLatin1String("wayland"))) {
        const QDBusConnection bus = QDBusConnection::sessionBus();
        if (PortalShortcut::Offered(bus))
            return std::make_unique<PortalShortcut>(bus, parent);
    }
    return std::make_unique<NoGlobalShortcut>(parent);
}
