#include "platform/X11KeyGrab.h"
#include "platform/KeyNames.h"

#include <QCoreApplication>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <algorithm>
#include <cstdlib>

namespace {

constexpr quint32 XK_Num_Lock = 0xff7f;

quint16 modifierMask(Qt::KeyboardModifiers m)
{
    quint16 mask = 0;
    if (m & Qt::ShiftModifier)
        mask |= XCB_MOD_MASK_SHIFT;
    if (m & Qt::ControlModifier)
        mask |= XCB_MOD_MASK_CONTROL;
    if (m & Qt::AltModifier)
        mask |= XCB_MOD_MASK_1;
    if (m & Qt::MetaModifier)
        mask |= XCB_MOD_MASK_4;
    return mask;
}

} // namespace

X11KeyGrab::X11KeyGrab(xcb_connection_t *connection, quint32 root, QObject *parent)
    : GlobalShortcut(parent), conn_(connection), root_(root)
{
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11KeyGrab::~X11KeyGrab()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
    for (const QList<Grab> &g : std::as_const(grabs_))
        Release(g);
}

quint16 X11KeyGrab::NumLockMask()
{
    quint16 mask = 0;
    xcb_key_symbols_t *syms = xcb_key_symbols_alloc(conn_);
    xcb_keycode_t *numLock = syms ? xcb_key_symbols_get_keycode(syms, XK_Num_Lock) : nullptr;
    xcb_get_modifier_mapping_reply_t *map =
        xcb_get_modifier_mapping_reply(conn_, xcb_get_modifier_mapping(conn_), nullptr);
    if (map && numLock) {
        const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(map);
        const int per = map->keycodes_per_modifier;
        for (int m = 0; m < 8 && !mask; ++m) {
            for (int k = 0; k < per; ++k) {
                const xcb_keycode_t c = codes[m * per + k];
                for (const xcb_keycode_t *n = numLock; c && *n; ++n) {
                    if (*n == c)
                        mask = quint16(1 << m);
                }
            }
        }
    }
    std::free(map);
    std::free(numLock);
    if (syms)
        xcb_key_symbols_free(syms);
    // Mod2 is where every common keymap puts Num Lock.
    return mask ? mask : quint16(XCB_MOD_MASK_2);
}

bool X11KeyGrab::GrabAll(const QKeySequence &key, QList<Grab> &taken)
{
    const QKeyCombination combination = key[0];
    const quint32 sym = KeyNames::KeySym(combination.key());
    if (!sym)
        return false;
    const quint16 mods = modifierMask(combination.keyboardModifiers());
    const quint16 numLock = NumLockMask();
    lockMasks_ = quint16(numLock | XCB_MOD_MASK_LOCK);

    xcb_key_symbols_t *syms = xcb_key_symbols_alloc(conn_);
    xcb_keycode_t *codes = syms ? xcb_key_symbols_get_keycode(syms, sym) : nullptr;
    bool ok = codes && codes[0];
    QList<xcb_void_cookie_t> cookies;
    for (const xcb_keycode_t *c = codes; ok && *c; ++c) {
        for (quint16 extra : {quint16(0), quint16(XCB_MOD_MASK_LOCK), numLock, quint16(numLock | XCB_MOD_MASK_LOCK)}) {
            const Grab g{*c, quint16(mods | extra)};
            if (std::any_of(taken.cbegin(), taken.cend(),
                            [&g](const Grab &t) { return t.keycode == g.keycode && t.modifiers == g.modifiers; }))
                continue;
            cookies << xcb_grab_key_checked(conn_, 1, root_, g.modifiers, g.keycode, XCB_GRAB_MODE_ASYNC,
                                            XCB_GRAB_MODE_ASYNC);
            taken << g;
        }
    }
    for (const xcb_void_cookie_t &cookie : cookies) {
        if (xcb_generic_error_t *e = xcb_request_check(conn_, cookie)) {
            ok = false; // BadAccess: another client holds it
            std::free(e);
        }
    }
    std::free(codes);
    if (syms)
        xcb_key_symbols_free(syms);
    if (!ok) {
        Release(taken);
        taken.clear();
    }
    return ok;
}

void X11KeyGrab::Release(const QList<Grab> &grabs)
{
    for (const Grab &g : grabs)
        xcb_ungrab_key(conn_, g.keycode, root_, g.modifiers);
    if (!grabs.isEmpty())
        xcb_flush(conn_);
}

QHash<QString, GlobalShortcut::Outcome> X11KeyGrab::BindList(const QList<Shortcut> &wanted,
                                                             const QHash<QString, QKeySequence> &bound)
{
    QHash<QString, Outcome> out;
    // Released keys first: a key one purpose gives up may be another's now.
    for (const Shortcut &s : wanted) {
        if (s.key != bound.value(s.id)) {
            Release(grabs_.value(s.id));
            grabs_.remove(s.id);
        }
    }
    for (const Shortcut &s : wanted) {
        const QKeySequence old = bound.value(s.id);
        if (s.key.isEmpty()) {
            out.insert(s.id, {Result::Taken, QKeySequence()});
            continue;
        }
        if (s.key == old && grabs_.contains(s.id)) {
            out.insert(s.id, {Result::Taken, old});
            continue;
        }
        // When the new key fails, the old one is taken back.
        QList<Grab> taken;
        if (GrabAll(s.key, taken)) {
            grabs_.insert(s.id, taken);
            out.insert(s.id, {Result::Taken, s.key});
        } else if (!old.isEmpty() && GrabAll(old, taken)) {
            grabs_.insert(s.id, taken);
            out.insert(s.id, {Result::Held, old});
        } else {
            out.insert(s.id, {Result::Held, QKeySequence()});
        }
    }
    return out;
}

bool X11KeyGrab::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t" || grabs_.isEmpty())
        return false;
    auto *ev = static_cast<xcb_generic_event_t *>(message);
    if ((ev->response_type & 0x7f) != XCB_KEY_PRESS)
        return false;
    auto *kp = reinterpret_cast<xcb_key_press_event_t *>(ev);
    if (kp->root != root_ || kp->event != root_)
        return false;
    const quint16 state = quint16(kp->state & ~lockMasks_ & 0xff);
    for (auto it = grabs_.cbegin(); it != grabs_.cend(); ++it) {
        for (const Grab &g : it.value()) {
            if (g.keycode != kp->detail || quint16(g.modifiers & ~lockMasks_) != state)
                continue;
            emit Activated(it.key(), QString());
            // Qt still sees the press: its time stamp is the user's last
            // action, which the window manager checks when the popup asks
            // for the focus.
            return false;
        }
    }
    return false;
}
