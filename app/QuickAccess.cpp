#include "app/QuickAccess.h"
#include "app/Main.h"
#include "app/Option.h"
#include "app/QuickPopup.h"
#include "app/ScrivelBus.h"
#include "settings/Cmain.h"

#include <QDBusConnection>
#include <QTimer>

#include <exception>

QuickAccess::QuickAccess(TFormMain *main, const QString &dbPath, std::unique_ptr<GlobalShortcut> shortcut)
    : main_(main), shortcut_(std::move(shortcut)), popup_(std::make_unique<QuickPopup>(dbPath)),
      bus_(std::make_unique<ScrivelBus>(this))
{
    connect(shortcut_.get(), &GlobalShortcut::Activated, this, [this](const QString &id, const QString &token) {
        if (id == GlobalShortcut::QuickSearchId)
            Summon(QString(), false, token);
    });
    connect(popup_.get(), &QuickPopup::OpenRequested, this, [this](qint64 rec) { OpenRecord(rec); });
    // The popup's words are answered from the index once it is built.
    connect(popup_.get(), &QuickPopup::Searching, this, [this](const QString &word) {
        if (main_)
            main_->StartSearchIndex(word);
    });
    TFormOption::SetShortcut(shortcut_.get());
}

QuickAccess::~QuickAccess()
{
    TFormOption::SetShortcut(nullptr);
}

void QuickAccess::BindStoredKey()
{
    const QKeySequence key = QKeySequence::fromString(Main_CMain.LoadQuickKey(), QKeySequence::PortableText);
    if (key.isEmpty() || !shortcut_->Available())
        return;
    const GlobalShortcut::Result result = shortcut_->Bind(GlobalShortcut::QuickSearch(key));
    if (result == GlobalShortcut::Result::Taken) {
        // The desktop may keep another key for us (one the user chose in its
        // settings): that one is stored and shown.
        const QKeySequence bound = shortcut_->Bound(GlobalShortcut::QuickSearchId);
        if (bound != key) {
            try {
                Main_CMain.SaveQuickKey(bound.toString(QKeySequence::PortableText));
            } catch (const std::exception &) {
                // Stored at the next change; the key works meanwhile.
            }
        }
        return;
    }
    // After the balloon of the start-up hide, which would replace it.
    const QString text = QStringLiteral("빠른 찾기 단축키 %1: ").arg(key.toString(QKeySequence::NativeText)) +
        TFormOption::BindFailureMessage(result);
    QTimer::singleShot(TFormMain::TrayAvailable() ? 4500 : 0, this, [this, text]() {
        if (main_)
            main_->ShowNotice(text);
    });
}

bool QuickAccess::RegisterOnBus()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    // The single-instance rule decides what a second start does; a started
    // instance that finds the name taken simply goes without it.
    if (!bus.registerService(QString::fromLatin1(ScrivelBusNames::Service)))
        return false;
    return bus.registerObject(QString::fromLatin1(ScrivelBusNames::Path), bus_.get(), QDBusConnection::ExportAllSlots);
}

void QuickAccess::Summon(const QString &word, bool withWord, const QString &token)
{
    popup_->Summon(word, withWord, token);
}

void QuickAccess::ShowWindow()
{
    if (main_)
        main_->ShowMainForm();
}

bool QuickAccess::OpenRecord(qint64 rec)
{
    // The window's read of a missing key gives an empty record: ask first.
    if (!main_ || !popup_->Exists(rec))
        return false;
    return main_->ShowRecord(rec);
}
