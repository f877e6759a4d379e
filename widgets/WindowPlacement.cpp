#include "widgets/WindowPlacement.h"

#include <QEvent>
#include <QScreen>
#include <QWidget>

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
    if (shownOnce_ && !sized_ && (t == QEvent::Move || t == QEvent::Resize || t == QEvent::WindowActivate)) {
        sized_ = true;
        if (!ApplyOnceFrameKnown())
            sized_ = false;
    }
    if (t == QEvent::Show && !shownOnce_) {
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
    return QObject::eventFilter(watched, e);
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
