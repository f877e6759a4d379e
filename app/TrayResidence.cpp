#include "app/TrayResidence.h"

#include <QAction>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusServiceWatcher>
#include <QEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QTimer>
#include <QWidget>

namespace {

int &availableOverride()
{
    static int v = -1;
    return v;
}

const char *const WatcherService = "org.kde.StatusNotifierWatcher";
const char *const WatcherPath = "/StatusNotifierWatcher";

bool onX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

// A notification area on the bus: the watcher, with a host (the panel
// that shows the items) registered with it. Qt looks for both once per run.
bool busTrayThere()
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    const QDBusConnectionInterface *iface = bus.isConnected() ? bus.interface() : nullptr;
    if (!iface || !iface->isServiceRegistered(QString::fromLatin1(WatcherService)).value())
        return false;
    QDBusMessage get =
        QDBusMessage::createMethodCall(QString::fromLatin1(WatcherService), QString::fromLatin1(WatcherPath),
                                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QString::fromLatin1(WatcherService) << QStringLiteral("IsStatusNotifierHostRegistered");
    const QDBusMessage reply = bus.call(get, QDBus::Block, 2000);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
        reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}

const char *const TrayHint = "스크리벨(개발정보 DB 구축)";
const char *const BalloonText =
    "프로그램이 실행되어 트레이에 준비되어 있습니다.\n아이콘을 더블클릭하거나 우버턴으로 화면 도출 가능.\n";

} // namespace

TrayResidence::TrayResidence(QWidget *window) : QObject(nullptr)
{
    menu_ = new QMenu(window);
    menu_->setObjectName(QStringLiteral("PopupMenuTray"));
    showAction_ = menu_->addAction(QStringLiteral("화면 보기"));
    showAction_->setObjectName(QStringLiteral("N3"));
    syncAction_ = menu_->addAction(QStringLiteral("지금 동기화"));
    syncAction_->setObjectName(QStringLiteral("NSyncNow"));
    syncAction_->setVisible(false);
    separator_ = menu_->addSeparator();
    separator_->setObjectName(QStringLiteral("N4"));
    exitAction_ = menu_->addAction(QStringLiteral("종료"));
    exitAction_->setObjectName(QStringLiteral("N5"));

    // The session manager ends the program with the application's Quit
    // event, after its commit-data request (which the user may still cancel
    // at the log-off prompt). Only while that Quit is delivered does a close
    // end the program, so the log-off is never refused and a session that
    // goes on keeps the window hiding into the tray.
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
}

TrayResidence::~TrayResidence()
{
    HideIcon();
    // A menu without a window is the residence's own.
    if (menu_ && !menu_->parent())
        delete menu_;
}

bool TrayResidence::Available()
{
    if (availableOverride() >= 0)
        return availableOverride() != 0;
    // Asking Qt before a watcher is there would make it give up on the bus
    // for the rest of the run.
    if (!onX11() && !busTrayThere())
        return false;
    return QSystemTrayIcon::isSystemTrayAvailable();
}

bool TrayResidence::IconPossible()
{
    if (availableOverride() >= 0)
        return availableOverride() != 0;
    return onX11() || busTrayThere();
}

bool TrayResidence::MayHide() const
{
    return icon_ && icon_->isVisible() && Available();
}

void TrayResidence::SetAvailableOverride(int available)
{
    availableOverride() = available;
}

void TrayResidence::ShowIcon()
{
    iconWanted_ = true;
    if (!icon_ && !IconPossible()) {
        // Without a notification area, wait for one on the bus: its watcher
        // coming, or a host registering with it. Nothing else is asked
        // until then.
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!watchingBus_ && bus.isConnected()) {
            watchingBus_ = true;
            auto *w = new QDBusServiceWatcher(QString::fromLatin1(WatcherService), bus,
                                              QDBusServiceWatcher::WatchForRegistration, this);
            connect(w, &QDBusServiceWatcher::serviceRegistered, this, &TrayResidence::BusTrayMayHaveCome);
            bus.connect(QString(), QString::fromLatin1(WatcherPath), QString::fromLatin1(WatcherService),
                        QStringLiteral("StatusNotifierHostRegistered"), this, SLOT(BusTrayMayHaveCome()));
        }
        return;
    }
    MakeIcon();
    icon_->show();
}

void TrayResidence::BusTrayMayHaveCome()
{
    if (iconWanted_ && !icon_ && IconPossible())
        ShowIcon();
}

void TrayResidence::MakeIcon()
{
    if (!icon_) {
        icon_ = new QSystemTrayIcon(this);
        icon_->setObjectName(QStringLiteral("TrayIcon1"));
        icon_->setIcon(QIcon(QStringLiteral(":/icon.png")));
        icon_->setContextMenu(menu_);
        icon_->setToolTip(QString::fromUtf8(TrayHint));
        // A double-click shows the window; so does a single left click, as
        // some notification areas report every click as a single one.
        connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
            if (r == QSystemTrayIcon::DoubleClick || r == QSystemTrayIcon::Trigger)
                emit ShowRequested();
        });
    }
}

void TrayResidence::HideIcon()
{
    iconWanted_ = false;
    if (icon_)
        icon_->hide();
}

void TrayResidence::ShowStartUpBalloon()
{
    ShowBalloonHint(QString::fromUtf8(TrayHint), QString::fromUtf8(BalloonText), QSystemTrayIcon::Information, 3);
}

void TrayResidence::SetSyncShown(bool shown)
{
    syncAction_->setVisible(shown);
}

void TrayResidence::ShowWarningBalloon(const QString &text)
{
    ShowBalloonHint(QString::fromUtf8(TrayHint), text, QSystemTrayIcon::Warning, 5);
}

void TrayResidence::ShowBalloonHint(const QString &title, const QString &text, QSystemTrayIcon::MessageIcon icon,
                                    int seconds)
{
    lastBalloon_.title = title;
    lastBalloon_.text = text;
    lastBalloon_.icon = icon;
    lastBalloon_.msecs = seconds * 1000;
    ++lastBalloon_.count;
    if (icon_)
        icon_->showMessage(title, text, icon, seconds * 1000);
}

bool TrayResidence::eventFilter(QObject *watched, QEvent *e)
{
    if (e->type() == QEvent::Quit && watched == QCoreApplication::instance()) {
        // The application closes its windows while the event is delivered;
        // should anything refuse, the program goes on as before.
        sessionEnding_ = true;
        QTimer::singleShot(0, this, [this]() { sessionEnding_ = false; });
    }
    return QObject::eventFilter(watched, e);
}
