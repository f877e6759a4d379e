#pragma once
// The record list's grid: the rows of a RecordListModel with their column
// widths, the row indicator, Home and End over a list that still loads, the
// key release that settles on a row, and the drop of one local file or
// folder. The window hears what the user did through its signals.
#include <QTableView>

class RecordListModel;

class RecordGrid : public QTableView {
    Q_OBJECT
public:
    explicit RecordGrid(QWidget *parent = nullptr);

    // Shows list (or none); the grid follows its load in slices.
    void SetList(RecordListModel *list);
    // A new list was read: the columns' widths (rec out of sight), the
    // first row current, and no move to the end still pending.
    void ShowNewList();
    // The current row, -1 when there is none.
    int CurrentRow() const;
    // Home and End (with or without Ctrl): the first or the last row. While
    // the list still loads, End moves to the last row loaded and again to
    // the true last row once the load is complete, unless the user has
    // moved on meanwhile.
    void MoveToEdge(bool last);

signals:
    // A key's real release (not the auto-repeat's): a held arrow key moves
    // the row without reloading, its release loads the row it stopped on.
    void KeyReleased(int key, Qt::KeyboardModifiers modifiers);
    // One local file or folder was dropped on the list; sent once the drop
    // has ended, as the drag's source waits for it.
    void PathDropped(const QString &path);

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void keyReleaseEvent(QKeyEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void dragEnterEvent(QDragEnterEvent *e) override;
    void dragMoveEvent(QDragMoveEvent *e) override;
    void dropEvent(QDropEvent *e) override;

private:
    void LoadFinished(bool complete);

    RecordListModel *list_ = nullptr;
    bool endPending_ = false;
};
