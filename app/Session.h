#pragma once
// One run of the program: where its collection is, the instance lock of a
// plain start, and the services every window of the run shares: the record
// store, the residence in the tray, the index keeper, and the quick access
// (global key, quick-search popup, D-Bus service). The entry point makes
// one and hands it to the main window; the quick access and the options
// dialog bind the global keys through its key binding.
//
// The collection's folder is worked out once, in Open(): the program's own
// folder unless its user may not write there, then the user's data folder.
// The working folder moves there, so the settings file and every relative
// name of the run point into it.
#include "platform/InstanceLock.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace Sync {
class Background;
}
class GlobalShortcut;
class QuickAccess;
class RecordStore;
class SearchIndexBuilder;
class TFormMain;
class TrayResidence;

class Session : public QObject {
    Q_OBJECT
public:
    Session();
    ~Session() override;
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // The single-instance guard of a plain start, held until the session
    // ends or ReleaseInstanceLock.
    InstanceLock::Result TakeInstanceLock();
    void ReleaseInstanceLock();

    // Works out the collection's folder and moves the working folder there;
    // makes the store (nothing is opened yet) and the tray residence. Needs
    // the application object.
    void Open();
    // Whether the program was started from a folder other than its own.
    bool StartedElsewhere() const { return startedElsewhere_; }
    // The full path of Scrivel.rdb.
    QString CollectionPath() const { return collectionPath_; }

    RecordStore *Store() const { return store_.get(); }
    TrayResidence *Tray() const { return tray_.get(); }

    // The index keeper: made on the first call, then kept for the run. It
    // reads the collection in the background and reports its progress by
    // its signal.
    SearchIndexBuilder *StartIndex();
    SearchIndexBuilder *Index() const { return index_.get(); }

    // The session's way of binding global keys (GlobalShortcut::ForSession()):
    // the quick access binds the stored keys through it, the options dialog
    // a changed one. None until it is set: the keys then stay as stored.
    void SetKeyBinding(std::unique_ptr<GlobalShortcut> keys);
    GlobalShortcut *KeyBinding() const { return keys_.get(); }

    // The quick search, its global keys (bound from the settings through
    // keys, which becomes the key binding) and the program's D-Bus service,
    // over the collection of main: made once, after the window's first paint.
    void StartQuickAccess(TFormMain *main, std::unique_ptr<GlobalShortcut> keys);
    QuickAccess *Quick() const { return quick_.get(); }

    // The collection's sync rounds in the background: made by Open(),
    // started (with the interval of the settings) by StartSync once the
    // first screen is shown, stopped by Close().
    Sync::Background *SyncRounds() const { return sync_.get(); }
    void StartSync(TFormMain *main);

    // Ends the services while the application object is still there; the
    // path and the instance lock stay.
    void Close();

private:
    InstanceLock lock_;
    bool startedElsewhere_ = false;
    QString collectionPath_;
    std::unique_ptr<RecordStore> store_;
    std::unique_ptr<TrayResidence> tray_;
    std::unique_ptr<SearchIndexBuilder> index_;
    std::unique_ptr<GlobalShortcut> keys_;
    std::unique_ptr<QuickAccess> quick_;
    std::unique_ptr<Sync::Background> sync_;
};
