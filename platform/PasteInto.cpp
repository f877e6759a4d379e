#include "platform/PasteInto.h"
#include "platform/PortalPaste.h"
#include "platform/X11Paste.h"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

namespace {

// A wlroots compositor's virtual keyboard through wtype: the window the
// compositor focuses once the popup is gone gets the key. Which window that
// is cannot be asked on Wayland, so the key is the one every kind of window
// pastes with when both selections hold the text.
class WtypePaste : public PasteInto {
public:
    WtypePaste(const QString &program, QObject *parent) : PasteInto(parent), program_(program)
    {
        poll_.setInterval(PollMs);
        connect(&poll_, &QTimer::timeout, this, &WtypePaste::Poll);
    }

    Way Kind() const override { return Way::VirtualKeyboard; }
    void RememberTarget() override
    {
        // A window of this program with the focus is no target.
        target_ = !QGuiApplication::focusWindow();
    }
    bool HasTarget() const override { return target_; }
    PasteKeys::Choice Target() const override { return PasteKeys::ForUnknownWindow(); }

    void Paste() override
    {
        if (process_ || poll_.isActive())
            return;
        if (!target_) {
            emit Finished(false, QStringLiteral("붙여 넣을 창이 없습니다."));
            return;
        }
        waited_.start();
        steadyPolls_ = 0;
        poll_.start();
    }

private:
    void Poll()
    {
        // The compositor gives the focus back once the popup is unmapped:
        // none of our windows has it then.
        if (QGuiApplication::focusWindow()) {
            steadyPolls_ = 0;
            if (waited_.elapsed() > FocusWaitMs) {
                poll_.stop();
                emit Finished(false, QStringLiteral("원래 창이 초점을 다시 받지 못했습니다."));
            }
            return;
        }
        // A few looks more: the other window's keyboard focus arrives after
        // ours has left.
        if (++steadyPolls_ < 5)
            return;
        poll_.stop();
        const PasteKeys::Key key = Target().key;
        QStringList args;
        switch (key) {
        case PasteKeys::Key::CtrlV:
            args = {QStringLiteral("-M"), QStringLiteral("ctrl"), QStringLiteral("-k"),
                    QStringLiteral("v"),  QStringLiteral("-m"),   QStringLiteral("ctrl")};
            break;
        case PasteKeys::Key::CtrlShiftV:
            args = {QStringLiteral("-M"), QStringLiteral("ctrl"), QStringLiteral("-M"), QStringLiteral("shift"),
                    QStringLiteral("-k"), QStringLiteral("v"),    QStringLiteral("-m"), QStringLiteral("shift"),
                    QStringLiteral("-m"), QStringLiteral("ctrl")};
            break;
        case PasteKeys::Key::ShiftInsert:
            args = {QStringLiteral("-M"),     QStringLiteral("shift"), QStringLiteral("-k"),
                    QStringLiteral("Insert"), QStringLiteral("-m"),    QStringLiteral("shift")};
            break;
        }
        process_ = new QProcess(this);
        process_->setProgram(program_);
        process_->setArguments(args);
        process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        connect(process_, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
            const bool ok = status == QProcess::NormalExit && code == 0;
            process_->deleteLater();
            process_ = nullptr;
            emit Finished(ok, ok ? QString() : QStringLiteral("이 데스크톱은 가상 키보드를 받지 않습니다."));
        });
        connect(process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
            if (e != QProcess::FailedToStart)
                return;
            process_->deleteLater();
            process_ = nullptr;
            emit Finished(false, QStringLiteral("wtype을 실행할 수 없습니다."));
        });
        process_->start();
    }

    QString program_;
    QTimer poll_;
    QElapsedTimer waited_;
    QProcess *process_ = nullptr;
    int steadyPolls_ = 0;
    bool target_ = false;
};

} // namespace

void NoPaste::Paste()
{
    emit Finished(false, QString());
}

std::unique_ptr<PasteInto> PasteInto::ForSession(QObject *parent)
{
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("xcb")) {
        if (auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>()) {
            xcb_connection_t *c = x11->connection();
            const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
            if (screen && X11Paste::Offered(c))
                return std::make_unique<X11Paste>(c, screen->root, parent);
        }
    } else if (platform.startsWith(QLatin1String("wayland"))) {
        // GNOME and KDE Plasma: the portal's keyboard; wlroots compositors
        // (sway): their virtual keyboard through wtype.
        const QDBusConnection bus = QDBusConnection::sessionBus();
        if (PortalPaste::Offered(bus))
            return std::make_unique<PortalPaste>(bus, PortalPaste::TokenFile(), parent);
        const QString wtype = QStandardPaths::findExecutable(QStringLiteral("wtype"));
        if (!wtype.isEmpty())
            return std::make_unique<WtypePaste>(wtype, parent);
    }
    return std::make_unique<NoPaste>(parent);
}
