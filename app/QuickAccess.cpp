#include "app/QuickAccess.h"
#include "app/Main.h"
#include "app/Option.h"
#include "app/QuickPopup.h"
#include "app/ScrivelBus.h"
#include "app/Session.h"
#include "settings/Cmain.h"

#include <QDBusConnection>
#include <QTimer>

#include <exception>

QuickAccess::QuickAccess(TFormMain *main, const QString &dbPath, GlobalShortcut *shortcut)
    : main_(main), dbPath_(dbPath), shortcut_(shortcut), capture_(std::make_unique<QuickCapture>(main)),
      popup_(std::make_unique<QuickPopup>(dbPath)), bus_(std::make_unique<ScrivelBus>(this))
{
    connect(shortcut_, &GlobalShortcut::Activated, this, [this](const QString &id, const QString &token) {
        if (id == GlobalShortcut::QuickSearchId) {
            Summon(QString(), false, token);
        } else if (id == GlobalShortcut::CaptureId) {
            CaptureRequest r;
            r.token = token;
            Capture(r);
        }
    });
    connect(popup_.get(), &QuickPopup::OpenRequested, this, [this](qint64 rec) { OpenRecord(rec); });
    // The popup's words are answered from the index once it is built.
    connect(popup_.get(), &QuickPopup::Searching, this, [this](const QString &word) {
        if (main_)
            main_->StartSearchIndex(word);
    });
}

QuickAccess::~QuickAccess() = default;

void QuickAccess::BindStoredKey()
{
    // Both keys in one list: the portal binds them in one session.
    struct Stored {
        QString id, caption;
        QKeySequence key;
        void (CMain::*save)(const QString &);
    };
    const Stored stored[] = {
        {GlobalShortcut::QuickSearchId, QStringLiteral("빠른 찾기 단축키"),
         QKeySequence::fromString(Main_CMain.LoadQuickKey(), QKeySequence::PortableText), &CMain::SaveQuickKey},
        {GlobalShortcut::CaptureId, QStringLiteral("빠른 저장 단축키"),
         QKeySequence::fromString(Main_CMain.LoadCaptureKey(), QKeySequence::PortableText), &CMain::SaveCaptureKey},
    };
    if (!shortcut_->Available() || (stored[0].key.isEmpty() && stored[1].key.isEmpty()))
        return;
    QList<GlobalShortcut::Shortcut> list;
    if (!stored[0].key.isEmpty())
        list << GlobalShortcut::QuickSearch(stored[0].key);
    if (!stored[1].key.isEmpty())
        list << GlobalShortcut::Capture(stored[1].key);
    const QHash<QString, GlobalShortcut::Outcome> outcomes = shortcut_->BindAll(list);
    QStringList failures;
    for (const Stored &s : stored) {
        if (s.key.isEmpty() || !outcomes.contains(s.id))
            continue;
        const GlobalShortcut::Outcome o = outcomes.value(s.id);
        if (o.result == GlobalShortcut::Result::Taken) {
            // The desktop may keep another key for us (one the user chose in
            // its settings): that one is stored and shown.
            if (o.bound != s.key) {
                try {
                    (Main_CMain.*s.save)(o.bound.toString(QKeySequence::PortableText));
                } catch (const std::exception &) {
                    // Stored at the next change; the key works meanwhile.
                }
            }
            continue;
        }
        failures << QStringLiteral("%1 %2: ").arg(s.caption, s.key.toString(QKeySequence::NativeText)) +
                TFormOption::BindFailureMessage(o.result);
    }
    if (failures.isEmpty())
        return;
    // After the balloon of the start-up hide, which would replace it.
    const QString text = failures.join(u'\n');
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

bool QuickAccess::Capture(const CaptureRequest &request)
{
    return capture_->Capture(request);
}

bool QuickAccess::OpenRecord(qint64 rec)
{
    // The window's read of a missing key gives an empty record: ask first.
    if (!main_ || !popup_->Exists(rec))
        return false;
    return main_->ShowRecord(rec);
}

Sync::Background *QuickAccess::SyncRounds() const
{
    return main_ && main_->RunSession() ? main_->RunSession()->SyncRounds() : nullptr;
}
