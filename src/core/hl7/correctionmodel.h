#pragma once

#include "app/sortablemodel.h"
#include "db/studydb.h"

#include <QList>
#include <QStringList>

#include <array>

namespace quillon::hl7 {

// A grid of the correction window: seven text columns (the hidden ID, then HL7 record, folder
// number, family name, given name, birth date, sex). The old-data grid shows a row's old
// values (positions 1, 3, ... 11), the new-data grid the new ones (2, 4, ... 12).
class CorrectionModel : public SortableTableModel
{
    Q_OBJECT
public:
    enum class Values { Old, New };
    static constexpr int kColumns = 7;

    explicit CorrectionModel(Values values, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void setHeaders(const QStringList &headers); // seven, "ID" first

    void setRows(const QList<HL7PatchRow> &rows);
    // The placeholder of a read in progress: one more row with `text` in column 2.
    void appendPlaceholder(const QString &text);
    void clear();
    // Removes the rows of correction `id`; false when there was none.
    bool removeId(const QString &id);

    QStringList row(int row) const { return m_rows.value(row); }
    QString id(int row) const { return m_rows.value(row).value(0); }

    // A header click: ascending first, then descending, remembered per column. Returns the
    // order it sorted in. The chosen row stays on its correction.
    Qt::SortOrder toggleSort(int column);

private:
    Values m_values;
    QList<QStringList> m_rows;
    QStringList m_headers;
    std::array<bool, kColumns> m_descendingNext{};
};

} // namespace quillon::hl7
