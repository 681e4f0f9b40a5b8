#pragma once

#include <QWidget>

class QLabel;
class QTimer;

namespace quillon {

class AppContext;

// The splash window (frmStart). It checks for the label database, shows itself and, 2.5 s
// later, asks for the main window once and goes.
class StartWindow : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kStartDelayMs = 2500;

    explicit StartWindow(AppContext &ctx, QWidget *parent = nullptr);

    // Returns false when language.mdb is missing: the operator has been told and the program
    // ends. Otherwise the splash is shown and tmrStart runs.
    bool Form_Load();

signals:
    // The handler shows the main window and returns when its load has finished.
    void mainWindowDue();

private:
    void tmrStart_Timer();

    AppContext &m_ctx;
    QLabel *m_lblVersion = nullptr;
    QTimer *m_tmrStart = nullptr;
};

} // namespace quillon
