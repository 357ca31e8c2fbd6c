// Draws the cell borders of a report list, which QTreeWidget does not have.
#pragma once

#include <QStyledItemDelegate>

class GridLineDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};
