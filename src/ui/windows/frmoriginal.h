#pragma once

#include "dicom/dicomimage.h"
#include "windows/studywindow.h"

class QPushButton;

namespace quillon::ui {

// The original study window (frmOriginal): the study chosen in the search, as the archive
// sends it. At most one exists. The road of a study: the opener sets ctx.SelectedStudyUID,
// creates the window over the workspace's original document (which takes that UID as the study
// it retires), places it and runs Form_Load;
// each image that arrives goes through appendReceivedImage. When the window closes it
// reports its unload to the host (OriginalOpen false, Search Study on, New Study off).
class frmOriginal : public StudyWindow
{
    Q_OBJECT
public:
    frmOriginal(AppContext &ctx, workspace::Workspace &ws, workspace::StudyDocument &doc, StudyWindowHost *host,
                QWidget *parent = nullptr);

    // Apply file data on or off, birth date empty, labels, then the study's patient key and
    // HL7 ID from the study database for ctx.SelectedStudyUID. An error is logged and shown;
    // the window stays with what was filled.
    void Form_Load() override;

    // An image of the study has arrived: it gets its overlay labels and joins the viewer.
    void appendReceivedImage(const dicom::ImagePtr &image);

    QPushButton *cmdApplyFile = nullptr;
    QPushButton *cmdBIN = nullptr;

protected:
    int viewerHeightAllowance() const override { return 3400; }
    QPoint nodeMenuPoint() const override;
    void Form_Unload() override;
};

// Before "Update Study" or "Send to BIN": when the original did not arrive whole from the
// archive the operator is asked first. True when the command may go on: a complete original,
// another kind of window, or Yes.
bool ConfirmWholeOriginal(AppContext &ctx, StudyWindow &window);

} // namespace quillon::ui
