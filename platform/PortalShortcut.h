#pragma once
// The global keys on Wayland through the desktop portal
// (org.freedesktop.portal.GlobalShortcuts on the session bus).
//
// What the desktops do, and what this client does about it:
// - every portal call answers through a Request object whose path can be
//   predicted from our unique name and a token; the Response signal is
//   watched on that path before the call is made, so it cannot be missed;
// - the desktops bind in two ways. KDE Plasma 5.27 binds only the
//   "shortcuts" entry of CreateSession's options (its BindShortcuts binds
//   nothing and tries to open System Settings); Plasma 6.1 and GNOME bind
//   through BindShortcuts and may ask the user. So the list goes with
//   CreateSession, and BindShortcuts follows only when that answer did not
//   bind every key;
// - a Response names the shortcuts really bound with their
//   "trigger_description"; a key missing there, or without a trigger, is
//   not bound;
// - on KDE the desktop's record of the keys is a kglobalaccel component
//   named after the application id and the session token. The portal
//   still echoes the preferred trigger when kglobalaccel gave the key to
//   none (another component holds it), so where kglobalaccel is on the
//   bus, the key it gives the action decides. That record keeps a key the
//   user chose in System Settings over a new preferred trigger: when the
//   key is changed here, the old record is dropped first;
// - the session token is the same on every run, so that the desktop's
//   record of our keys is the same one run after run (a new token every
//   run makes a new record, and the old one keeps the key);
// - the application id: portal 1.16 (Debian 12) learns it for a program
//   outside a sandbox only from a systemd scope named "app-…-<id>-….scope",
//   which a start from a launcher or a terminal does not make; later
//   portals take it from org.freedesktop.host.portal.Registry, which is
//   called here where it exists. Nothing depends on the id: the record is
//   found by the token, whatever id the portal put before it. A start from
//   the menu (a scope) and one from a terminal make two records; the key a
//   record of ours holds is taken over from it;
// - a session binds its keys once: a changed key closes the session and
//   binds in a new one;
// - the desktop may close the session (Closed): the keys are bound again in
//   a new session a moment later;
// - Activated goes to every client: only our session's counts;
// - GNOME's version has no ConfigureShortcuts, so it is never called.
#include "platform/GlobalShortcut.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QSet>
#include <QVariantMap>

#include <optional>

class PortalShortcut : public GlobalShortcut {
    Q_OBJECT
public:
    explicit PortalShortcut(const QDBusConnection &bus, QObject *parent = nullptr);

    // Whether the bus offers the portal's GlobalShortcuts interface.
    static bool Offered(const QDBusConnection &bus);

    bool Available() const override { return true; }
    QString ChangePlace() const override;

    // How long a call waits for the desktop's answer (the user may be asked).
    void SetAnswerTimeout(int ms) { answerMs_ = ms; }
    // The session token, the same on every run.
    static QString SessionToken();

protected:
    QHash<QString, Outcome> BindList(const QList<Shortcut> &wanted, const QHash<QString, QKeySequence> &bound) override;

private slots:
    void OnActivated(const QDBusMessage &signal);
    void OnClosed(const QVariantMap &details);

private:
    // Calls method with args, the last of which is the options map that
    // receives the handle token; waits for the Response. The answer's code
    // (0: done, 1: the user cancelled, 2: refused), or nullopt when the
    // call failed or no answer came.
    std::optional<uint> Request(const QString &method, QVariantList args, QVariantMap *results);
    // Binds keys in a new session; an outcome per key. A key held by
    // another record of ours (one made under another application id) is
    // taken from it and bound again, once.
    QHash<QString, Outcome> BindInSession(const QList<Shortcut> &keys, bool again = false);
    void CloseSession();
    QString NewToken();
    // kglobalaccel (KDE): every component named after our token (one per
    // application id the portal gave us), and the one our open session's
    // keys are in; empty when there is none (or no kglobalaccel).
    QStringList KdeComponents() const;
    QString KdeComponent() const;
    // The keys kglobalaccel gives an action of the component.
    QList<QKeySequence> KdeKeys(const QString &component, const QString &id) const;
    // Drops the desktop's record of an action, so that a new preferred
    // trigger is taken.
    void KdeForget(const QString &component, const QString &id) const;

    QDBusConnection bus_;
    QString session_;
    QList<Shortcut> sessionKeys_; // what the open session bound
    int tokens_ = 0;
    int answerMs_ = 120000;
    bool registered_ = false;
    bool kde_ = false;
    QSet<QString> tried_; // purposes bound (or tried) in this run
};
