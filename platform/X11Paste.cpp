#include "platform/X11Paste.h"

#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace {

template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;
template <typename T> Reply<T> reply(T *r)
{
    return Reply<T>(r, &std::free);
}

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    auto r = reply(xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, quint16(std::strlen(name)), name), nullptr));
    return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The first 32-bit value of a window's property; 0 when there is none.
quint32 firstValue(xcb_connection_t *c, quint32 window, xcb_atom_t property, xcb_atom_t type)
{
    auto r = reply(xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, 1), nullptr));
    if (!r || r->format != 32 || xcb_get_property_value_length(r.get()) < 4)
        return 0;
    return *static_cast<const quint32 *>(xcb_get_property_value(r.get()));
}

// WM_CLASS: the instance and the class, each ended by a NUL.
bool windowClass(xcb_connection_t *c, quint32 window, QString *instance, QString *cls)
{
    auto r = reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr));
    if (!r || r->format != 8 || xcb_get_property_value_length(r.get()) <= 0)
        return false;
    const QByteArray value(static_cast<const char *>(xcb_get_property_value(r.get())),
                           xcb_get_property_value_length(r.get()));
    const QList<QByteArray> parts = value.split('\0');
    *instance = QString::fromLatin1(parts.value(0));
    *cls = QString::fromLatin1(parts.value(1));
    return true;
}

constexpr quint32 PointerRoot = 1;
constexpr quint16 HeldModifiers = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

} // namespace

X11Paste::X11Paste(xcb_connection_t *connection, quint32 root, QObject *parent)
    : PasteInto(parent), conn_(connection), root_(root)
{
    poll_.setInterval(PollMs);
    connect(&poll_, &QTimer::timeout, this, &X11Paste::Poll);
}

bool X11Paste::Offered(xcb_connection_t *connection)
{
    const xcb_query_extension_reply_t *e = xcb_get_extension_data(connection, &xcb_test_id);
    return e && e->present;
}

quint32 X11Paste::Parent(quint32 window)
{
    auto r = reply(xcb_query_tree_reply(conn_, xcb_query_tree(conn_, window), nullptr));
    return r ? r->parent : 0;
}

bool X11Paste::Within(quint32 window, quint32 ancestor)
{
    // A short walk: windows nest a few levels deep at most.
    for (int depth = 0; window && window != root_ && depth < 64; ++depth) {
        if (window == ancestor)
            return true;
        window = Parent(window);
    }
    return false;
}

quint32 X11Paste::ActiveWindow()
{
    static const xcb_atom_t active = atom(conn_, "_NET_ACTIVE_WINDOW");
    if (const quint32 w = firstValue(conn_, root_, active, XCB_ATOM_WINDOW))
        return w;
    // No window manager that says so: the input focus, up to the window
    // that carries a class (a client inside its manager's frame).
    auto focus = reply(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
    if (!focus || focus->focus == XCB_NONE || focus->focus == PointerRoot)
        return 0;
    quint32 top = 0;
    QString instance, cls;
    for (quint32 w = focus->focus; w && w != root_; w = Parent(w)) {
        if (windowClass(conn_, w, &instance, &cls))
            return w;
        top = w;
    }
    return top;
}

bool X11Paste::Ours(quint32 window)
{
    for (QWindow *w : QGuiApplication::allWindows()) {
        if (w->handle() && Within(quint32(w->winId()), window))
            return true;
        if (w->handle() && Within(window, quint32(w->winId())))
            return true;
    }
    static const xcb_atom_t pid = atom(conn_, "_NET_WM_PID");
    return firstValue(conn_, window, pid, XCB_ATOM_CARDINAL) == quint32(getpid());
}

void X11Paste::RememberTarget()
{
    if (running_)
        Finish(false, QStringLiteral("다른 붙여 넣기가 시작되었습니다."));
    target_ = 0;
    choice_ = {};
    // A window of this program has the focus (the main window): nothing of
    // ours is ever pasted into.
    if (QGuiApplication::focusWindow())
        return;
    const quint32 w = ActiveWindow();
    if (!w || Ours(w))
        return;
    target_ = w;
    QString instance, cls;
    windowClass(conn_, w, &instance, &cls);
    choice_ = PasteKeys::ForWindowClass(instance, cls);
}

bool X11Paste::FocusOnTarget()
{
    auto focus = reply(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
    if (!focus || focus->focus == XCB_NONE)
        return false;
    if (focus->focus == PointerRoot)
        return ActiveWindow() == target_;
    return Within(focus->focus, target_);
}

bool X11Paste::ModifiersHeld()
{
    auto r = reply(xcb_query_pointer_reply(conn_, xcb_query_pointer(conn_, root_), nullptr));
    return r && (r->mask & HeldModifiers);
}

void X11Paste::RequestActivation()
{
    // As a pager asks (source 2): window managers honour it without the
    // focus-stealing rules meant for applications.
    static const xcb_atom_t active = atom(conn_, "_NET_ACTIVE_WINDOW");
    xcb_client_message_event_t ev;
    std::memset(&ev, 0, sizeof ev);
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = target_;
    ev.type = active;
    ev.data.data32[0] = 2;
    ev.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(conn_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&ev));
    xcb_flush(conn_);
}

bool X11Paste::SendKey(PasteKeys::Key key)
{
    const PasteKeys::KeySyms syms = PasteKeys::Syms(key);
    xcb_key_symbols_t *table = xcb_key_symbols_alloc(conn_);
    if (!table)
        return false;
    auto code = [table](quint32 sym) -> xcb_keycode_t {
        xcb_keycode_t *codes = xcb_key_symbols_get_keycode(table, sym);
        const xcb_keycode_t c = codes ? codes[0] : XCB_NO_SYMBOL;
        std::free(codes);
        return c;
    };
    QList<xcb_keycode_t> sequence;
    for (quint32 m : syms.modifiers) {
        if (m)
            sequence << code(m);
    }
    sequence << code(syms.key);
    xcb_key_symbols_free(table);
    if (sequence.contains(xcb_keycode_t(XCB_NO_SYMBOL)))
        return false;
    for (xcb_keycode_t c : sequence)
        xcb_test_fake_input(conn_, XCB_KEY_PRESS, c, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    for (auto it = sequence.crbegin(); it != sequence.crend(); ++it)
        xcb_test_fake_input(conn_, XCB_KEY_RELEASE, *it, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(conn_);
    return true;
}

void X11Paste::Paste()
{
    if (running_)
        return;
    if (!target_) {
        emit Finished(false, QStringLiteral("붙여 넣을 창이 없습니다."));
        return;
    }
    running_ = true;
    steadyPolls_ = 0;
    waited_.start();
    RequestActivation();
    poll_.start();
}

void X11Paste::Poll()
{
    if (!FocusOnTarget() || ModifiersHeld()) {
        steadyPolls_ = 0;
        if (waited_.elapsed() > FocusWaitMs)
            Finish(false,
                   ModifiersHeld() ? QStringLiteral("누른 채인 키가 있어 붙여 넣지 않았습니다.")
                                   : QStringLiteral("원래 창이 초점을 다시 받지 못했습니다."));
        return;
    }
    // The focus stays on the target for two looks in a row: the window
    // manager has finished moving it.
    if (++steadyPolls_ < 2)
        return;
    if (SendKey(choice_.key))
        Finish(true, QString());
    else
        Finish(false, QStringLiteral("붙여 넣기 키를 보낼 수 없습니다."));
}

void X11Paste::Finish(bool pasted, const QString &reason)
{
    poll_.stop();
    running_ = false;
    emit Finished(pasted, reason);
}
