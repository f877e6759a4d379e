#pragma once
// Where a top-level window goes on its screen: a given outer size, centred.
// The window manager tells the size of a window's frame only after the
// window is shown; until then the frame counts as nothing, and the size is
// corrected once it is known.
#include <QObject>
#include <QSize>

class QWidget;

class WindowPlacement : public QObject {
    Q_OBJECT
public:
    // Watches window (and is owned by it) from its first show on.
    WindowPlacement(QWidget *window, QSize outer);

    // Moves the window's frame to the centre of its screen's available area.
    static void CentreOnScreen(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    bool ApplyOnceFrameKnown();

    QWidget *window_;
    QSize outer_;
    bool shownOnce_ = false;
    bool sized_ = false;
};
