#include "widgets/WindowPlacement.h"

#include <QEvent>
#include <QScreen>
#include <QTimerEvent>
#include <QWidget>

namespace {
// How often and how long (five minutes at least) a shown window's frame is
// looked at until it is known. Counted in looks rather than wall time, so that a busy machine,
// which delays both the window manager and the looks, gets as many of them.
constexpr int FrameLookIntervalMs = 100;
constexpr int FrameLooksMax = 3000;
} // namespace

WindowPlacement::WindowPlacement(QWidget *window, QSize size, Sizing sizing)
    : QObject(window), window_(window), size_(size), sizing_(sizing)
{
    window->installEventFilter(this);
}

QSize WindowPlacement::Fitted(QSize outer, QSize available)
{
    if (available.isEmpty())
        return outer;
    return outer.boundedTo(available);
}

QSize WindowPlacement::AvailableSize() const
{
    QScreen *s = window_->screen();
    return s ? s->availableGeometry().size() : QSize();
}

void WindowPlacement::CentreOnScreen(QWidget *window)
{
    if (QScreen *s = window->screen()) {
        QRect r = window->frameGeometry();
        r.moveCenter(s->availableGeometry().center());
        window->move(r.topLeft());
    }
}

bool WindowPlacement::eventFilter(QObject *watched, QEvent *e)
{
    if (watched != window_)
        return QObject::eventFilter(watched, e);
    const QEvent::Type t = e->type();
    if (shownOnce_ && (t == QEvent::Move || t == QEvent::Resize || t == QEvent::WindowActivate))
        TrySizing();
    if (t == QEvent::Show) {
        if (!shownOnce_) {
            shownOnce_ = true;
            if (sizing_ == Sizing::Outer) {
                // The frame is not known yet: at least the client fits.
                const QSize fitted = Fitted(size_, AvailableSize());
                if (fitted != size_)
                    window_->resize(fitted);
                CentreOnScreen(window_);
            } else if (Fitted(size_, AvailableSize()) != size_) {
                window_->setFixedSize(Fitted(size_, AvailableSize()));
                CentreOnScreen(window_);
            }
        }
        if (!sized_) {
            frameLooks_ = 0;
            frameWatch_.start(FrameLookIntervalMs, this);
        }
    } else if (t == QEvent::Hide) {
        frameWatch_.stop();
    }
    return QObject::eventFilter(watched, e);
}

void WindowPlacement::timerEvent(QTimerEvent *e)
{
    if (e->timerId() != frameWatch_.timerId()) {
        QObject::timerEvent(e);
        return;
    }
    TrySizing();
    if (!sized_ && ++frameLooks_ >= FrameLooksMax)
        frameWatch_.stop(); // no frame at all (no window manager): the client fits already
}

void WindowPlacement::TrySizing()
{
    if (sized_)
        return;
    // Sizing moves and resizes the window, which comes back here.
    sized_ = true;
    if (ApplyOnceFrameKnown())
        frameWatch_.stop();
    else
        sized_ = false;
}

bool WindowPlacement::ApplyOnceFrameKnown()
{
    const QSize frameExtra = window_->frameGeometry().size() - window_->geometry().size();
    if (frameExtra.isEmpty() || frameExtra == QSize(0, 0))
        return false;
    const QSize available = AvailableSize();
    if (sizing_ == Sizing::Outer) {
        window_->resize(Fitted(size_, available) - frameExtra);
        CentreOnScreen(window_);
        return true;
    }
    // A window of a fixed size keeps its size and place where it fits, and
    // is cut to the available area and centred where it does not.
    const QSize outer = size_ + frameExtra;
    const QSize fitted = Fitted(outer, available);
    if (fitted != outer)
        window_->setFixedSize(fitted - frameExtra);
    QScreen *s = window_->screen();
    if (fitted != outer || (s && !s->availableGeometry().contains(window_->frameGeometry())))
        CentreOnScreen(window_);
    return true;
}
