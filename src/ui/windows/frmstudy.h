#pragma once

#include "windows/studywindow.h"

namespace quillon::ui {

// A new study window (frmStudy): a study the operator builds from images of the original
// and sends as a study of its own. Any number exist, numbered by their document.
class frmStudy : public StudyWindow
{
    Q_OBJECT
public:
    frmStudy(AppContext &ctx, workspace::Workspace &ws, workspace::StudyDocument &doc, StudyWindowHost *host,
             QWidget *parent = nullptr);

    // Birth date empty and labels; no statement runs.
    void Form_Load() override;

protected:
    int viewerHeightAllowance() const override { return 2900; }
    QPoint nodeMenuPoint() const override;
};

} // namespace quillon::ui
