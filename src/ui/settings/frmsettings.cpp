#include "frmsettings.h"

#include "app/appcontext.h"

namespace quillon {

// Placeholder load until the dialog's controls exist: rows and settings only.
SettingsDialog::SettingsDialog(AppContext &ctx, QWidget *parent)
    : QDialog(parent), m_ctx(ctx)
{
    setObjectName(QStringLiteral("frmSettings"));
    for (int row = 1; row <= kNodeRows; ++row)
        m_rows.append(ReadNodeRow(ctx.paths, row));
    ctx.settings = LoadSettings(ctx.paths);
}

QList<NodeRecord> SettingsDialog::nodeRows() const
{
    return m_rows;
}

} // namespace quillon
