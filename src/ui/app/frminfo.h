#pragma once

#include <QDialog>

#include <array>

class QLabel;

namespace quillon {

class AppContext;
class LinkLabel;

// The info dialog (frmInfo): product, version and the maker's contact points. Constructing it
// runs its load, labelling pass included; it is shown modally.
class InfoDialog : public QDialog
{
    Q_OBJECT
public:
    explicit InfoDialog(AppContext &ctx, QWidget *parent = nullptr);

private:
    void LblShell1_Click();
    void LblShell2_Click();

    AppContext &m_ctx;
    std::array<QLabel *, 11> m_lblInfo{};
    QLabel *m_lblVersion = nullptr;
    LinkLabel *m_lblShell1 = nullptr;
    LinkLabel *m_lblShell2 = nullptr;
};

} // namespace quillon
