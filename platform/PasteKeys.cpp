#include "platform/PasteKeys.h"

#include <QByteArray>
#include <QList>

namespace PasteKeys {

namespace {

struct Terminal {
    const char *names; // instance names, classes and application ids, separated by '|'
    Key key;
};

// The terminals by their class; anything else is a program that pastes with
// Ctrl+V. Terminals whose own way is Shift+Insert paste the primary
// selection with it.
constexpr Terminal Terminals[] = {
    {"xterm|uxterm|koi8rxterm|lxterm", Key::ShiftInsert},
    {"urxvt|urxvt-unicode|rxvt|rxvt-unicode|aterm|eterm|kterm|mlterm", Key::ShiftInsert},
    {"st|st-256color|stterm", Key::ShiftInsert},
    {"gnome-terminal|gnome-terminal-server|org.gnome.terminal", Key::CtrlShiftV},
    {"kgx|org.gnome.console|ptyxis|org.gnome.ptyxis|blackbox|com.raggesilver.blackbox", Key::CtrlShiftV},
    {"konsole|org.kde.konsole|yakuake|org.kde.yakuake", Key::CtrlShiftV},
    {"xfce4-terminal|lxterminal|mate-terminal|qterminal|sakura|terminology|guake|tilda", Key::CtrlShiftV},
    {"tilix|com.gexperts.tilix|terminator|terminix|deepin-terminal|cool-retro-term", Key::CtrlShiftV},
    {"kitty|alacritty|wezterm|org.wezfurlong.wezterm|foot|footclient", Key::CtrlShiftV},
    {"ghostty|com.mitchellh.ghostty|contour|rio|tabby|hyper|warp|wave", Key::CtrlShiftV},
};

bool named(const char *names, const QString &name)
{
    if (name.isEmpty())
        return false;
    for (const QByteArray &n : QByteArray(names).split('|')) {
        if (name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// X keysyms.
constexpr quint32 XK_Control_L = 0xffe3;
constexpr quint32 XK_Shift_L = 0xffe1;
constexpr quint32 XK_Insert = 0xff63;
constexpr quint32 XK_v = 0x76;

// Linux input event codes.
constexpr quint32 KEY_LEFTCTRL = 29;
constexpr quint32 KEY_LEFTSHIFT = 42;
constexpr quint32 KEY_V = 47;
constexpr quint32 KEY_INSERT = 110;

} // namespace

Choice ForWindowClass(const QString &instance, const QString &windowClass)
{
    for (const Terminal &t : Terminals) {
        if (named(t.names, instance) || named(t.names, windowClass))
            return {t.key, true};
    }
    return {Key::CtrlV, false};
}

Choice ForUnknownWindow()
{
    return {Key::ShiftInsert, true};
}

KeySyms Syms(Key key)
{
    switch (key) {
    case Key::CtrlV: return {{XK_Control_L, 0}, XK_v};
    case Key::CtrlShiftV: return {{XK_Control_L, XK_Shift_L}, XK_v};
    case Key::ShiftInsert: return {{XK_Shift_L, 0}, XK_Insert};
    }
    return {};
}

KeySyms KeyCodes(Key key)
{
    switch (key) {
    case Key::CtrlV: return {{KEY_LEFTCTRL, 0}, KEY_V};
    case Key::CtrlShiftV: return {{KEY_LEFTCTRL, KEY_LEFTSHIFT}, KEY_V};
    case Key::ShiftInsert: return {{KEY_LEFTSHIFT, 0}, KEY_INSERT};
    }
    return {};
}

QString Name(Key key)
{
    switch (key) {
    case Key::CtrlV: return QStringLiteral("Ctrl+V");
    case Key::CtrlShiftV: return QStringLiteral("Ctrl+Shift+V");
    case Key::ShiftInsert: return QStringLiteral("Shift+Insert");
    }
    return QString();
}

} // namespace PasteKeys
