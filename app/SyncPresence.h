#pragma once
// The background rounds (sync/Background.h) as the running program shows
// them: the status bar's panel ("동기화: 방금", "N분 전", "동기화 중…",
// "동기화 실패" with the reason as its tool tip), the tray's "지금 동기화"
// (shown only while the collection has a sync folder), a failure said once
// in the tray's balloon (never a box), and the main window told what a
// round changed. The session makes one once the first screen is shown.
#include <QObject>
#include <QPointer>

class QLabel;
class TFormMain;
class TrayResidence;
namespace Sync {
class Background;
}

class SyncPresence : public QObject {
    Q_OBJECT
public:
    SyncPresence(Sync::Background *rounds, TFormMain *main, TrayResidence *tray, QLabel *panel);

private:
    void ShowState();

    Sync::Background *rounds_;
    // The window and its panel go before the rounds stop at the end.
    QPointer<TFormMain> main_;
    TrayResidence *tray_;
    QPointer<QLabel> panel_;
};
