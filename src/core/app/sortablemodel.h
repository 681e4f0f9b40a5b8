#pragma once

#include <QAbstractTableModel>
#include <QList>

#include <algorithm>
#include <numeric>
#include <utility>

namespace quillon {

// A table model whose rows are sorted in place. The persistent indexes (a view's current row
// and selection) move with their rows, so what the operator chose stays chosen across a sort.
class SortableTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

protected:
    // Sorts `rows` (the model's own rows) stably by `less`.
    template <typename Row, typename Less>
    void sortRows(QList<Row> &rows, Less less)
    {
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        QList<int> order(rows.size());
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return less(rows[a], rows[b]); });
        QList<Row> sorted;
        sorted.reserve(rows.size());
        QList<int> newRow(rows.size());
        for (int i = 0; i < order.size(); ++i) {
            sorted << std::move(rows[order[i]]);
            newRow[order[i]] = i;
        }
        rows = std::move(sorted);
        // Taken after layoutAboutToBeChanged: the views turn their state into persistent indexes there.
        const QModelIndexList before = persistentIndexList();
        QModelIndexList after;
        after.reserve(before.size());
        for (const QModelIndex &i : before)
            after << (i.isValid() && i.row() < newRow.size() ? index(newRow[i.row()], i.column()) : QModelIndex());
        changePersistentIndexList(before, after);
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    }
};

} // namespace quillon
