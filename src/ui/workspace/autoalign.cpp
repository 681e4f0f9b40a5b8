// Auto Align: the original and two new studies as left half, upper right and lower right;
// any other number of study windows side by side.
#include "workspacecontroller.h"
#include "common/twips.h"

#include "app/appcontext.h"
#include "app/frmmain.h"
#include "windows/frmoriginal.h"
#include "windows/frmstudy.h"

#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>

#include <cmath>

namespace quillon {

namespace {

// A window that cannot be placed (gone, minimised, a negative size) is left where it is.
void placeTwips(QMdiSubWindow *frame, double left, double top, double width, double height)
{
    if (!frame || frame->isMinimized() || width < 0 || height < 0)
        return;
    if (frame->isMaximized())
        frame->showNormal();
    frame->setGeometry(twipsToPixels(left), twipsToPixels(top), twipsToPixels(width), twipsToPixels(height));
}

} // namespace

void WorkspaceController::autoAlign()
{
    QMdiArea *area = m_main.mdiArea();
    ui::frmOriginal *original = originalWindow();
    if (m_ctx.OriginalOpen && frameOf(original))
        area->setActiveSubWindow(frameOf(original));
    if (m_ctx.StudyWindowCount != 3) {
        tileSideBySide();
        return;
    }

    const double W = double(pixelsToTwips(m_main.frameGeometry().width()));
    const double H = double(pixelsToTwips(m_main.frameGeometry().height()));
    const double halfWidth = W / 2 - 110;
    const double halfHeight = H / 2 - 1005;
    auto left = [&](QMdiSubWindow *f) { placeTwips(f, 0, 0, halfWidth, H - 2000); };
    auto upperRight = [&](QMdiSubWindow *f) { placeTwips(f, halfWidth, 0, halfWidth, halfHeight); };
    auto lowerRight = [&](QMdiSubWindow *f) { placeTwips(f, halfWidth, halfHeight, halfWidth, halfHeight); };

    if (m_ctx.OriginalOpen)
        left(frameOf(original));
    for (ui::frmStudy *study : studyWindows()) {
        if (study->txtNum->text().isEmpty())
            continue;
        QMdiSubWindow *frame = frameOf(study);
        if (m_ctx.OriginalOpen) {
            if (txtNumbers.isEmpty()) {
                txtNumbers = QStringLiteral("1");
                upperRight(frame);
            } else {
                txtNumbers.clear();
                lowerRight(frame);
            }
        } else if (txtNumbers.isEmpty()) {
            txtNumbers = QStringLiteral("1");
            left(frame);
        } else if (!LowerRightNext) {
            upperRight(frame);
            LowerRightNext = true;
        } else {
            lowerRight(frame);
            LowerRightNext = false;
            txtNumbers.clear();
        }
    }
}

// Every shown child window, in the order they were opened, one column each over the full
// height of the area.
void WorkspaceController::tileSideBySide()
{
    QMdiArea *area = m_main.mdiArea();
    QList<QMdiSubWindow *> frames;
    for (QMdiSubWindow *frame : area->subWindowList(QMdiArea::CreationOrder))
        if (!frame->isHidden() && !frame->isMinimized())
            frames.append(frame);
    if (frames.isEmpty())
        return;
    const QRect space = area->viewport()->rect();
    const int n = int(frames.size());
    for (int i = 0; i < n; ++i) {
        QMdiSubWindow *frame = frames[i];
        if (frame->isMaximized())
            frame->showNormal();
        const int x0 = space.left() + space.width() * i / n;
        const int x1 = space.left() + space.width() * (i + 1) / n;
        frame->setGeometry(x0, space.top(), x1 - x0, space.height());
    }
}

} // namespace quillon
