#pragma once
// The global key on X11: a passive grab of the key on the root window, once
// for every state of Num Lock and Caps Lock (the server matches the lock
// modifiers exactly). A grab another client already holds fails with
// BadAccess, and then none of our grabs for that key stays.
#include "platform/GlobalShortcut.h"

#include <QAbstractNativeEventFilter>
#include <QHash>
#include <QList>

struct xcb_connection_t;

class X11KeyGrab : public GlobalShortcut, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // connection and root are the application's own (QX11Application).
    X11KeyGrab(xcb_connection_t *connection, quint32 root, QObject *parent = nullptr);
    ~X11KeyGrab() override;

    bool Available() const override { return true; }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

protected:
    QHash<QString, Outcome> BindList(const QList<Shortcut> &wanted, const QHash<QString, QKeySequence> &bound) override;

private:
    struct Grab {
        quint8 keycode;
        quint16 modifiers;
    };
    // Grabs every keycode of the key under modifiers and each lock variant;
    // false (and nothing grabbed) when one of them is held elsewhere.
    bool GrabAll(const QKeySequence &key, QList<Grab> &taken);
    void Release(const QList<Grab> &grabs);
    quint16 NumLockMask();

    xcb_connection_t *conn_;
    quint32 root_;
    QHash<QString, QList<Grab>> grabs_; // per purpose
    quint16 lockMasks_ = 0;
};
