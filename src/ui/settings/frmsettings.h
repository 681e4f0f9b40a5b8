#pragma once

#include "config/appsettings.h"

#include <QDialog>
#include <QList>

namespace quillon {

class AppContext;

// The settings dialog (object name "frmSettings"). Constructing it runs its load: the node
// grid from GridNodes 1..10, the settings into ctx.settings, then its labelling pass. The main
// window constructs it hidden once at start-up to fill the settings and the "Send to" menu.
class SettingsDialog : public QDialog
{
    Q_OBJECT
public:
    explicit SettingsDialog(AppContext &ctx, QWidget *parent = nullptr);

    // Rows 1..10 of the node grid as they stand.
    QList<NodeRecord> nodeRows() const;

signals:
    // Apply wrote Settings.ini and reloaded it: the "Send to" menu is rebuilt from nodeRows().
    void settingsApplied();

private:
    AppContext &m_ctx;
    QList<NodeRecord> m_rows;
};

} // namespace quillon
