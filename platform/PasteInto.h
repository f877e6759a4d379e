#pragma once
// Pasting into the window the user came from: the quick search notes the
// window that has the focus when it is summoned, and after Enter (the text
// already on the clipboard, the popup hidden) waits for that window to have
// the focus again and sends it one paste key. One interface, one way per
// kind of session:
//   X11       the focused window by its class, the key through XTest
//   Wayland   the desktop portal's RemoteDesktop keyboard (GNOME, KDE
//             Plasma), else a wlroots compositor's virtual keyboard through
//             wtype, else none: the text stays on the clipboard only.
// A paste never goes to a window of this program, and never types the text
// character by character.
//
// Errors are reported by the result: Finished(false, reason).
#include "platform/PasteKeys.h"

#include <QObject>
#include <QString>

#include <memory>

class PasteInto : public QObject {
    Q_OBJECT
public:
    enum class Way { X11, Portal, VirtualKeyboard, None };

    using QObject::QObject;

    virtual Way Kind() const = 0;
    // Notes the window that has the focus now, before the popup takes it.
    // A window of this program is no target.
    virtual void RememberTarget() = 0;
    virtual bool HasTarget() const = 0;
    // The key the target pastes with, and whether the primary selection
    // should hold the text too.
    virtual PasteKeys::Choice Target() const = 0;
    // Waits (bounded) for the target to have the focus and for the keys
    // still held (Enter's Shift) to be released, then sends the paste key.
    // Finished tells how it went, once.
    virtual void Paste() = 0;

    // The way of the running session.
    static std::unique_ptr<PasteInto> ForSession(QObject *parent = nullptr);

    // How long the target may take to get the focus back.
    static constexpr int FocusWaitMs = 1500;
    static constexpr int PollMs = 20;

signals:
    void Finished(bool pasted, const QString &reason);
};

// A session that cannot send keys to another program.
class NoPaste : public PasteInto {
    Q_OBJECT
public:
    using PasteInto::PasteInto;
    Way Kind() const override { return Way::None; }
    void RememberTarget() override {}
    bool HasTarget() const override { return false; }
    PasteKeys::Choice Target() const override { return {}; }
    void Paste() override;
};
