#pragma once
// The program's residence in the notification area: the icon with its hint
// and menu, the balloon, the hide at start-up, and the rule that the window
// hides only while its icon is in a notification area (else nothing could
// bring it back). The run's Session owns it; the main window keeps its
// handlers, and they ask it.
//
// On X11 Qt itself finds a notification area, also one that appears later.
// Elsewhere (Wayland) the icon is a StatusNotifierItem on the session bus:
// it is made only once a StatusNotifierWatcher with a host is there, as Qt
// decides once per run whether that path exists, and a notification area
// that appears later gets the icon then.
#include <QObject>
#include <QString>
#include <QSystemTrayIcon>

class QAction;
class QMenu;
class QWidget;

class TrayResidence : public QObject {
    Q_OBJECT
public:
    // The menu is built at once, as a child of window (or, without one,
    // owned by the residence).
    explicit TrayResidence(QWidget *window);
    ~TrayResidence() override;

    // Whether the desktop offers a notification area. Tests may decide.
    static bool Available();
    static void SetAvailableOverride(int available); // -1 = ask the desktop

    QMenu *Menu() const { return menu_; }
    QAction *ShowAction() const { return showAction_; }
    QAction *SeparatorAction() const { return separator_; }
    QAction *ExitAction() const { return exitAction_; }
    // "지금 동기화": hidden until SetSyncShown (only with a sync folder).
    QAction *SyncAction() const { return syncAction_; }
    void SetSyncShown(bool shown);
    QSystemTrayIcon *Icon() const { return icon_; }

    // Puts the icon into the notification area, now or once there is one;
    // HideIcon takes it out.
    void ShowIcon();
    void HideIcon();

    // Whether the window may hide into the tray (close, minimise, start-up):
    // only while its icon is shown in a notification area.
    bool MayHide() const;
    // Whether a close request ends the program instead of hiding the window:
    // without a notification area, and while the session is ending.
    bool CloseEndsProgram() const { return !MayHide() || sessionEnding_; }

    // The balloon shown after the start-up hide.
    void ShowStartUpBalloon();
    // A warning in a balloon at the icon.
    void ShowWarningBalloon(const QString &text);

    struct Balloon {
        QString title, text;
        QSystemTrayIcon::MessageIcon icon = QSystemTrayIcon::NoIcon;
        int msecs = 0;
        int count = 0;
    };
    const Balloon &LastBalloon() const { return lastBalloon_; }

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;

signals:
    // The user asks for the window: a click or double-click on the icon.
    void ShowRequested();

private slots:
    void BusTrayMayHaveCome();

private:
    // Whether the icon may be made now: on X11 always (Qt waits for a
    // notification area itself), elsewhere once one is on the bus.
    static bool IconPossible();
    void MakeIcon();
    void ShowBalloonHint(const QString &title, const QString &text, QSystemTrayIcon::MessageIcon icon, int seconds);

    QMenu *menu_ = nullptr;
    QAction *showAction_ = nullptr;
    QAction *separator_ = nullptr;
    QAction *exitAction_ = nullptr;
    QAction *syncAction_ = nullptr;
    QSystemTrayIcon *icon_ = nullptr;
    bool watchingBus_ = false; // for a notification area to come
    bool iconWanted_ = false;
    Balloon lastBalloon_;
    bool sessionEnding_ = false;
};
