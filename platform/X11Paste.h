#pragma once
// The paste on X11: the window with the focus when the popup is summoned
// (the window manager's active window, else the input focus's top-level),
// its class read from WM_CLASS for the key (PasteKeys), and the key pressed
// through the XTest extension once that window has the focus again and no
// modifier is held any more.
#include "platform/PasteInto.h"

#include <QElapsedTimer>
#include <QTimer>

struct xcb_connection_t;

class X11Paste : public PasteInto {
    Q_OBJECT
public:
    X11Paste(xcb_connection_t *connection, quint32 root, QObject *parent = nullptr);

    // Whether the server has the XTest extension.
    static bool Offered(xcb_connection_t *connection);

    Way Kind() const override { return Way::X11; }
    void RememberTarget() override;
    bool HasTarget() const override { return target_ != 0; }
    PasteKeys::Choice Target() const override { return choice_; }
    void Paste() override;

    quint32 TargetWindow() const { return target_; }

private:
    void Poll();
    void Finish(bool pasted, const QString &reason);
    quint32 ActiveWindow();
    quint32 Parent(quint32 window);
    bool Within(quint32 window, quint32 ancestor);
    bool Ours(quint32 window);
    bool FocusOnTarget();
    bool ModifiersHeld();
    void RequestActivation();
    bool SendKey(PasteKeys::Key key);

    xcb_connection_t *conn_;
    quint32 root_;
    quint32 target_ = 0;
    PasteKeys::Choice choice_;
    QTimer poll_;
    QElapsedTimer waited_;
    int steadyPolls_ = 0;
    bool running_ = false;
};
