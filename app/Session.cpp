#include "app/Session.h"
#include "app/QuickAccess.h"
#include "app/TrayResidence.h"
#include "platform/GlobalShortcut.h"
#include "settings/Cmain.h"
#include "store/RecordStore.h"
#include "store/SearchIndexBuilder.h"
#include "app/Main.h"
#include "app/SyncPresence.h"
#include "sync/Background.h"

#include <QDir>

Session::Session() = default;

Session::~Session()
{
    Close();
}

void Session::Close()
{
    // A round under way ends first; the quick access refers to the window
    // and the store; the index keeper stops its thread before the store goes.
    sync_.reset();
    quick_.reset();
    keys_.reset();
    index_.reset();
    tray_.reset();
    store_.reset();
}

InstanceLock::Result Session::TakeInstanceLock()
{
    return lock_.Acquire(QString::fromLatin1(ProgramInstanceName));
}

void Session::ReleaseInstanceLock()
{
    lock_.Release();
}

void Session::Open()
{
    if (store_)
        return;
    const QString current = QDir::currentPath();
    const QString programFolder = CMain::ProgramFolder();
    startedElsewhere_ = current + u'/' != programFolder;
    // The collection's folder: the program's own unless that is read-only.
    const QString dataFolder = CMain::DataFolder();
    const QString target = dataFolder.isEmpty() ? programFolder : dataFolder;
    if (current + u'/' != target)
        QDir::setCurrent(target); // a failure leaves the collection where the program was started
    collectionPath_ = QDir::current().absoluteFilePath(QStringLiteral("Scrivel.rdb"));
    // A sync round on this collection keeps out while the window runs.
    lock_.Describe(collectionPath_);
    store_ = std::make_unique<RecordStore>(collectionPath_);
    tray_ = std::make_unique<TrayResidence>(nullptr);
    sync_ = std::make_unique<Sync::Background>(collectionPath_);
}

void Session::StartSync(TFormMain *main)
{
    if (!sync_ || sync_->findChild<SyncPresence *>())
        return;
    new SyncPresence(sync_.get(), main, tray_.get(), main->SyncStatus);
    sync_->Start(Main_CMain.LoadSyncMinutes());
}

SearchIndexBuilder *Session::StartIndex()
{
    if (!index_)
        index_ = std::make_unique<SearchIndexBuilder>(collectionPath_);
    return index_.get();
}

void Session::SetKeyBinding(std::unique_ptr<GlobalShortcut> keys)
{
    keys_ = std::move(keys);
}

void Session::StartQuickAccess(TFormMain *main, std::unique_ptr<GlobalShortcut> keys)
{
    if (quick_)
        return;
    SetKeyBinding(std::move(keys));
    quick_ = std::make_unique<QuickAccess>(main, collectionPath_, keys_.get());
    quick_->RegisterOnBus();
    quick_->BindStoredKey();
}
