#pragma once
// The paste on Wayland desktops that offer the desktop portal's
// RemoteDesktop interface (GNOME, KDE Plasma): one key pressed through the
// portal's keyboard.
//
// The portal asks the user once whether this program may send keys. The
// answer is kept by the desktop under a restore token, which the portal
// hands out with every start of a session (persist_mode 2: until the user
// revokes it) and which is good for one start only: each new one replaces
// the old in the cache folder ($XDG_CACHE_HOME/Scrivel/remote-desktop.token,
// readable by the user alone), never in the collection. A session, once
// started, serves every paste of the run until the desktop closes it.
//
// The calls, in order, each answered through a Request object whose
// Response is watched before the call is made:
//   CreateSession -> SelectDevices (keyboard, persist_mode 2, the stored
//   restore token) -> Start (the user may be asked; the answer holds the
//   devices allowed and the new restore token) -> NotifyKeyboardKeycode for
//   each key down and up.
// Which window has the focus cannot be asked on Wayland: the key is the one
// every kind of window pastes with when both selections hold the text
// (PasteKeys::ForUnknownWindow), sent once none of our windows has the
// focus any more.
#include "platform/PasteInto.h"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QTimer>
#include <QVariantMap>

class PortalPaste : public PasteInto {
    Q_OBJECT
public:
    // tokenFile: where the restore token is kept (TokenFile() unless a
    // test names another).
    PortalPaste(const QDBusConnection &bus, const QString &tokenFile, QObject *parent = nullptr);
    ~PortalPaste() override;

    // Whether the bus offers the portal's RemoteDesktop interface with a
    // keyboard among its devices.
    static bool Offered(const QDBusConnection &bus);
    // $XDG_CACHE_HOME/Scrivel/remote-desktop.token
    static QString TokenFile();

    Way Kind() const override { return Way::Portal; }
    void RememberTarget() override;
    bool HasTarget() const override { return target_; }
    PasteKeys::Choice Target() const override { return PasteKeys::ForUnknownWindow(); }
    void Paste() override;

    // How long a call waits for the desktop's answer (the user may be asked).
    void SetAnswerTimeout(int ms) { answerMs_ = ms; }

private slots:
    void OnResponse(uint code, const QVariantMap &results);
    void OnClosed(const QVariantMap &details);

private:
    enum class Stage { None, Creating, Selecting, Starting, Ready };
    // Calls method with args (the last one the options, which get the
    // handle token); the answer comes to OnResponse.
    void Ask(Stage stage, const QString &method, QVariantList args);
    void Failed(const QString &reason);
    void CloseSession();
    void Poll();
    void SendKey();
    QString ReadToken() const;
    void WriteToken(const QString &token) const;
    void RemoveToken() const;

    QDBusConnection bus_;
    QString tokenFile_;
    Stage stage_ = Stage::None;
    QString session_;
    QString request_; // the Request object whose answer is awaited
    QTimer answerTimer_;
    QTimer poll_;
    QElapsedTimer waited_;
    int answerMs_ = 120000;
    int tokens_ = 0;
    int steadyPolls_ = 0;
    bool target_ = false;
    bool pending_ = false; // a paste waits for the session
};
