#include "widgets/RecordGrid.h"
#include "widgets/Fonts.h"
#include "widgets/GridDelegate.h"
#include "store/ListModel.h"

#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

namespace {

// The one local file or folder a drag carries, empty for anything else.
QString droppedPath(const QMimeData *mime)
{
    const QList<QUrl> urls = mime ? mime->urls() : QList<QUrl>();
    return urls.size() == 1 && urls.front().isLocalFile() ? urls.front().toLocalFile() : QString();
}

} // namespace

RecordGrid::RecordGrid(QWidget *parent) : QTableView(parent)
{
    setVerticalHeader(new RowIndicator(this));
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setShowGrid(true);
    setTabKeyNavigation(true);
    setWordWrap(false);
    setItemDelegate(new GridDelegate(this));
    setFont(Fonts::UiPixels(13));
    horizontalHeader()->setFont(Fonts::UiPixels(12));
    horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStretchLastSection(false);
    verticalHeader()->setFixedWidth(12);
    setContextMenuPolicy(Qt::CustomContextMenu);
    viewport()->setAcceptDrops(true);
}

void RecordGrid::SetList(RecordListModel *list)
{
    if (list_)
        disconnect(list_, nullptr, this, nullptr);
    list_ = list;
    endPending_ = false;
    setModel(list);
    if (!list)
        return;
    connect(list, &RecordListModel::LoadingFinished, this, &RecordGrid::LoadFinished);
    // The row indicator follows the current row.
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this]() { verticalHeader()->viewport()->update(); });
}

void RecordGrid::ShowNewList()
{
    endPending_ = false;
    if (!list_)
        return;
    const int n = list_->columnCount();
    for (int i = 0; i < n && i < ListColumnCount; ++i) {
        const int width = ListColumnWidth(static_cast<ListColumn>(i));
        setColumnHidden(i, width == 0);
        if (width > 0)
            setColumnWidth(i, width);
    }
    if (list_->rowCount() > 0)
        setCurrentIndex(list_->index(0, 0));
}

int RecordGrid::CurrentRow() const
{
    const QModelIndex i = currentIndex();
    return i.isValid() ? i.row() : -1;
}

void RecordGrid::MoveToEdge(bool last)
{
    const int rows = list_ ? list_->rowCount() : 0;
    if (rows > 0) {
        const QModelIndex at = currentIndex();
        setCurrentIndex(list_->index(last ? rows - 1 : 0, at.isValid() ? at.column() : 0));
    }
    endPending_ = last && list_ && list_->Loading();
}

void RecordGrid::LoadFinished(bool complete)
{
    const bool toEnd = endPending_;
    endPending_ = false;
    if (complete && toEnd)
        MoveToEdge(true);
}

void RecordGrid::keyPressEvent(QKeyEvent *e)
{
    endPending_ = false;
    if (e->key() == Qt::Key_Home || e->key() == Qt::Key_End) {
        MoveToEdge(e->key() == Qt::Key_End);
        e->accept();
        return;
    }
    QTableView::keyPressEvent(e);
}

void RecordGrid::keyReleaseEvent(QKeyEvent *e)
{
    QTableView::keyReleaseEvent(e);
    if (!e->isAutoRepeat())
        emit KeyReleased(e->key(), e->modifiers());
}

void RecordGrid::mousePressEvent(QMouseEvent *e)
{
    endPending_ = false;
    QTableView::mousePressEvent(e);
}

void RecordGrid::dragEnterEvent(QDragEnterEvent *e)
{
    dragMoveEvent(e);
}

void RecordGrid::dragMoveEvent(QDragMoveEvent *e)
{
    if (droppedPath(e->mimeData()).isEmpty())
        e->ignore();
    else
        e->acceptProposedAction();
}

void RecordGrid::dropEvent(QDropEvent *e)
{
    const QString path = droppedPath(e->mimeData());
    if (path.isEmpty())
        return;
    e->setDropAction(Qt::CopyAction);
    e->accept();
    QTimer::singleShot(0, this, [this, path]() { emit PathDropped(path); });
}
