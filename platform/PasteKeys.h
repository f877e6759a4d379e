#pragma once
// Which key pastes in a window: the one table of terminals and their paste
// key. A paste is always the clipboard plus one such key, never the text
// typed character by character (keyboard layouts and input methods would
// garble Korean).
#include <QString>

namespace PasteKeys {

enum class Key {
    CtrlV,       // most programs
    CtrlShiftV,  // terminals that paste the clipboard with it
    ShiftInsert, // terminals that paste the primary selection (xterm, urxvt, st, ...)
};

struct Choice {
    Key key = Key::CtrlV;
    // A terminal: the text goes on the primary selection as well, which
    // some of them paste instead of the clipboard.
    bool terminal = false;
};

// The key for a window by its class: X11's WM_CLASS instance and class, or
// a Wayland application id (either may be empty; compared without case).
Choice ForWindowClass(const QString &instance, const QString &windowClass);

// The key when the window is not known (Wayland without a way to ask):
// Shift+Insert, which GTK and Qt fields, browsers and terminals all paste
// with when the clipboard and the primary selection both hold the text.
Choice ForUnknownWindow();

// The key's parts as X keysyms: the modifiers in the order to press them,
// then the key.
struct KeySyms {
    quint32 modifiers[2] = {0, 0}; // 0: none
    quint32 key = 0;
};
KeySyms Syms(Key key);

// The same keys as Linux input event codes (evdev), which the desktop
// portal's RemoteDesktop keyboard takes.
KeySyms KeyCodes(Key key);

// A readable name, for messages and the tests: "Ctrl+V".
QString Name(Key key);

} // namespace PasteKeys
