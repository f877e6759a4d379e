#include "app/SyncPresence.h"
#include "app/Main.h"
#include "app/TrayResidence.h"
#include "sync/Background.h"

#include <QAction>
#include <QLabel>
#include <QMenu>

SyncPresence::SyncPresence(Sync::Background *rounds, TFormMain *main, TrayResidence *tray, QLabel *panel)
    : QObject(rounds), rounds_(rounds), main_(main), tray_(tray), panel_(panel)
{
    // The menu item follows the sync folder, which the options may set up
    // while the program runs.
    tray_->SetSyncShown(rounds_->Configured());
    connect(tray_->Menu(), &QMenu::aboutToShow, this, [this]() { tray_->SetSyncShown(rounds_->Configured()); });
    connect(tray_->SyncAction(), &QAction::triggered, this, [this]() {
        // Asked for: a failure is said in the balloon every time.
        rounds_->RunNow([this](const Sync::Outcome &o) {
            if (!o.ok)
                tray_->ShowWarningBalloon(o.message);
        });
    });
    connect(rounds_, &Sync::Background::StateChanged, this, &SyncPresence::ShowState);
    // Never a box: without a notification area the panel alone says it.
    connect(rounds_, &Sync::Background::FailureToTell, this, [this](const QString &message) {
        if (TrayResidence::Available())
            tray_->ShowWarningBalloon(message);
    });
    connect(rounds_, &Sync::Background::RoundFinished, main_, &TFormMain::SyncRoundFinished);
    ShowState();
}

void SyncPresence::ShowState()
{
    if (!panel_)
        return;
    const QString text = rounds_->PanelText(QDateTime::currentDateTime());
    panel_->setText(text);
    panel_->setToolTip(rounds_->PanelToolTip());
    panel_->setAccessibleDescription(rounds_->PanelToolTip());
    panel_->setVisible(!text.isEmpty());
    tray_->SetSyncShown(rounds_->Configured());
}
