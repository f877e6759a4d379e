#include "app/QuickAccess.h"
#include "app/Main.h"
#include "app/Option.h"
#include "app/QuickPopup.h"
#include "app/ScrivelBus.h"
#include "settings/Cmain.h"

#include <QDBusConnection>
#include <QTimer>

QuickAccess::QuickAccess(TFormMain *main, const QString &dbPath, std::unique_ptr<GlobalShortcut> shortcut,
                         std::unique_ptr<GlobalShortcut> captureShortcut)
    : main_(main), shortcut_(std::move(shortcut)),
      captureShortcut_(captureShortcut ? std::move(captureShortcut) : std::make_unique<NoGlobalShortcut>()),
      capture_(std::make_unique<QuickCapture>(main)), popup_(std::make_unique<QuickPopup>(dbPath)),
      bus_(std::make_unique<ScrivelBus>(this))
{
    connect(shortcut_.get(), &GlobalShortcut::Activated, this,
            [this](const QString &token) { Summon(QString(), false, token); });
    connect(captureShortcut_.get(), &GlobalShortcut::Activated, this, [this](const QString &token) {
        CaptureRequest r;
        r.token = token;
        Capture(r);
    });
    connect(popup_.get(), &QuickPopup::OpenRequested, this, [this](qint64 rec) { OpenRecord(rec); });
    TFormOption::SetShortcut(shortcut_.get());
    TFormOption::SetCaptureShortcut(captureShortcut_.get());
}

QuickAccess::~QuickAccess()
{
    TFormOption::SetShortcut(nullptr);
    TFormOption::SetCaptureShortcut(nullptr);
}

void QuickAccess::BindStoredKey()
{
    QStringList held;
    const struct {
        GlobalShortcut *shortcut;
        QString stored;
        QString caption;
    } keys[] = {{shortcut_.get(), Main_CMain.LoadQuickKey(), QStringLiteral("빠른 찾기 단축키")},
                {captureShortcut_.get(), Main_CMain.LoadCaptureKey(), QStringLiteral("빠른 저장 단축키")}};
    for (const auto &k : keys) {
        const QKeySequence key = QKeySequence::fromString(k.stored, QKeySequence::PortableText);
        if (key.isEmpty() || !k.shortcut->Available())
            continue;
        if (k.shortcut->Bind(key) == GlobalShortcut::Result::Held)
            held << QStringLiteral("%1 %2: ").arg(k.caption, key.toString(QKeySequence::NativeText)) +
                    TFormOption::KeyHeldMessage();
    }
    if (held.isEmpty())
        return;
    // After the balloon of the start-up hide, which would replace it.
    const QString text = held.join(u'\n');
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
