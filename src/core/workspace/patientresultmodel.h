#pragma once

#include "app/sortablemodel.h"
#include "db/studydb.h"

#include <QList>

#include <array>
#include <optional>

namespace quillon::workspace {

// The patient query's result list: folder number, name, surname, sex, date of birth and HL7
// ID, as the database gives them (the date as a date value, for the view to show). Rows
// arrive in parts while the query runs; a list sorted by a header click stays sorted as more
// arrive, and the chosen row stays on its patient through every sort.
class PatientResultModel : public SortableTableModel
{
    Q_OBJECT
public:
    static constexpr int kColumns = 6;

    explicit PatientResultModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Empties the list; the next rows come in the database's order again.
    void clear();
    void append(const QList<PatientMatch> &rows);
    const PatientMatch &patient(int row) const { return m_rows.at(row); }

    // A header click: ascending first, then descending, and so on, remembered per column.
    // Returns the order it sorted in.
    Qt::SortOrder toggleSort(int column);

private:
    void resort();

    QList<PatientMatch> m_rows;
    std::array<bool, kColumns> m_descendingNext{};
    std::optional<std::pair<int, Qt::SortOrder>> m_sortedBy;
};

} // namespace quillon::workspace
