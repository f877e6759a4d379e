#pragma once
// Where a top-level window goes on its screen. The window manager tells the
// size of a window's frame only after the window is shown; until then the
// frame counts as nothing, and the size is corrected once it is known. On a
// screen whose available area is smaller than the window, the window takes
// the available area in that direction, centred; larger screens see the
// window exactly as specified.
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

private:
    bool ApplyOnceFrameKnown();
    QSize AvailableSize() const;

    QWidget *window_;
    QSize size_;
    Sizing sizing_;
    bool shownOnce_ = false;
    bool sized_ = false;
};
