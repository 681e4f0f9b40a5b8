#pragma once

#include "app/sortablemodel.h"
#include "dicom/dicomdataset.h"

#include <QList>
#include <QStringList>

#include <array>

namespace quillon::search {

// The result list of the study search: seven text columns per match (the first, the Study
// Instance UID, is hidden by the view), or the single "No data" row after an empty search.
class StudyResultModel : public SortableTableModel
{
    Q_OBJECT
public:
    explicit StudyResultModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Headers of columns 2..7 (index 0 is the hidden UID column).
    void setHeaders(const QStringList &headers);

    // Replaces the list with one row per match, in the order received.
    void setResults(const QList<dicom::DataSet> &results);
    void clear();

    QStringList row(int row) const { return m_rows.value(row); }
    QString studyUid(int row) const { return m_rows.value(row).value(0); }
    bool isNoDataRow(int row) const { return m_noData && row == 0; }

    // A header click: ascending first, then descending, and so on, remembered per column.
    // Returns the order it sorted in.
    Qt::SortOrder toggleSort(int column);
    void sortBy(int column, Qt::SortOrder order);

private:
    QList<QStringList> m_rows;
    QStringList m_headers;
    std::array<bool, 7> m_descendingNext{};
    bool m_noData = false;
};

} // namespace quillon::search
