#pragma once
// How the record list draws its data cells, and its row indicator.
#include <QHeaderView>
#include <QStyledItemDelegate>

class QPainter;

// Draws one data cell: navy with white text for the current row, white
// with the given window text colour elsewhere; 9 points; text 3 pixels below the
// top; text columns left-aligned 4 pixels from the left, others centred.
void DBGrid1DrawDataCell(QPainter *painter, const QRect &rect, const QString &text, bool textColumn, bool selected,
                         const QFont &gridFont, const QColor &windowText);

class GridDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// The narrow column at the left of the rows; it marks the current row.
class RowIndicator : public QHeaderView {
    Q_OBJECT
public:
    explicit RowIndicator(QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;
};

// Result column widths of the list, in result order (Title, Language,
// Platform, RegDay, rec); rec stays in the result but out of sight.
constexpr int ListColumnWidths[5] = {500, 70, 80, 120, 0};
