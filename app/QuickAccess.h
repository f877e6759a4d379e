#pragma once
// What summons the program from elsewhere: the global keys (quick search and
// capture), the quick-search popup, the capture into the main window, and
// the program's own D-Bus service. The entry point makes one beside the main
// window. The keys are bound through the session's key binding, which the
// options dialog uses for a changed key.
#include "app/QuickCapture.h"
#include "platform/GlobalShortcut.h"

#include <QObject>
#include <QPointer>

#include <memory>

namespace Sync {
class Background;
}
class QuickPopup;
class ScrivelBus;
class TFormMain;

class QuickAccess : public QObject {
    Q_OBJECT
public:
    // dbPath: the collection the main window has open. shortcut: the
    // session's way of binding keys (Session::KeyBinding()), for both keys;
    // it outlives the quick access.
    QuickAccess(TFormMain *main, const QString &dbPath, GlobalShortcut *shortcut);
    ~QuickAccess() override;

    // Binds the stored keys; when another program holds one, says so once.
    void BindStoredKey();
    // Owns io.github.scrivel.Scrivel on the session bus, when free.
    bool RegisterOnBus();

    void Summon(const QString &word, bool withWord, const QString &token);
    void ShowWindow();
    // False when the record does not exist.
    bool OpenRecord(qint64 rec);
    // False when there was nothing to capture.
    bool Capture(const CaptureRequest &request);

    // The session's sync rounds; null without a window.
    Sync::Background *SyncRounds() const;
    const QString &CollectionPath() const { return dbPath_; }

    QuickPopup *Popup() const { return popup_.get(); }
    GlobalShortcut *Shortcut() const { return shortcut_; }

private:
    QPointer<TFormMain> main_;
    QString dbPath_;
    GlobalShortcut *shortcut_;
    std::unique_ptr<QuickCapture> capture_;
    std::unique_ptr<QuickPopup> popup_;
    std::unique_ptr<ScrivelBus> bus_;
};
