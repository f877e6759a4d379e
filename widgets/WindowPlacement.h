#pragma once
// Where a top-level window goes on its screen. The window manager tells the
// size of a window's frame only after the window is shown; until then the
// frame counts as nothing, and the size is corrected once it is known. The
// frame becomes known without any event of the window's own (a window
// manager need not move, resize or activate a new window), so while the
// window is shown and not yet sized, the frame is also looked at on a short
// timer; sizing happens once, whichever comes first. On a
// screen whose available area is smaller than the window, the window takes
// the available area in that direction, centred; larger screens see the
// window exactly as specified.
#include <QBasicTimer>
#include <QObject>
#include <QSize>

class QWidget;

class WindowPlacement : public QObject {
    Q_OBJECT
public:
    enum class Sizing {
        Outer,       // the given size is the outer size, frame included (resizable window)
        FixedClient, // the given size is the fixed client size; changed only where it would not fit
    };
    // Watches window (and is owned by it) from its first show on.
    WindowPlacement(QWidget *window, QSize size, Sizing sizing);

    // The outer size on a screen: the wanted one, cut to the available area.
    static QSize Fitted(QSize outer, QSize available);
    // Moves the window's frame to the centre of its screen's available area.
    static void CentreOnScreen(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;
    void timerEvent(QTimerEvent *e) override;

private:
    void TrySizing();
    bool ApplyOnceFrameKnown();
    QSize AvailableSize() const;

    QWidget *window_;
    QSize size_;
    Sizing sizing_;
    bool shownOnce_ = false;
    bool sized_ = false;
    QBasicTimer frameWatch_;
    int frameLooks_ = 0;
};
