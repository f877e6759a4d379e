#include "widgets/WindowPlacement.h"

#include <QEvent>
#include <QScreen>
#include <QWidget>

WindowPlacement::WindowPlacement(QWidget *window, QSize outer) : QObject(window), window_(window), outer_(outer)
{
    window->installEventFilter(this);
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
        CentreOnScreen(window_);
    }
    return QObject::eventFilter(watched, e);
}

bool WindowPlacement::ApplyOnceFrameKnown()
{
    const QSize frameExtra = window_->frameGeometry().size() - window_->geometry().size();
    if (frameExtra.isEmpty() || frameExtra == QSize(0, 0))
        return false;
    window_->resize(outer_ - frameExtra);
    CentreOnScreen(window_);
    return true;
}
