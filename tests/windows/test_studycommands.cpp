// The main window's study commands over real study windows: New Study and its numbering,
// Auto Align, the Image menu with Cut, Paste and Remove, the image pop-up, and a drag from
// one window onto another.
#include "eventually.h"
#include "studywindowstest.h"

#include "search/frmsearch.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QSignalSpy>
#include <QTableView>
#include <QTimer>
#include <QToolButton>

#include <cmath>

using namespace quillon;
using namespace quillon::test;
using quillon::workspace::StudyDocument;

namespace {

using StudyCommands = StudyWindowsTest;

int px(double twips) { return int(std::lround(twips / 15)); }

// Three windows after Auto Align: the first on the left half, the others upper and lower right.
QList<QRect> leftHalfAndRightQuarters(const QWidget &main)
{
    const double W = main.frameGeometry().width() * 15.0;
    const double H = main.frameGeometry().height() * 15.0;
    return {
        QRect(0, 0, px(W / 2 - 110), px(H - 2000)),
        QRect(px(W / 2 - 110), 0, px(W / 2 - 110), px(H / 2 - 1005)),
        QRect(px(W / 2 - 110), px(H / 2 - 1005), px(W / 2 - 110), px(H / 2 - 1005)),
    };
}

QList<QRect> geometries(const QList<QWidget *> &windows)
{
    QList<QRect> list;
    for (QWidget *w : windows)
        list << WorkspaceController::frameOf(w)->geometry();
    return list;
}

} // namespace

TEST_F(StudyCommands, NewStudyWindowsAreNumberedInOpeningOrderAndNumbersAreNotReused)
{
    ui().mnuNewSt->setEnabled(true);
    ui().mnuNewSt->trigger();
    main->NewStudyForm();
    QList<ui::frmStudy *> first = controller->studyWindows();
    ASSERT_EQ(first.size(), 2);
    EXPECT_EQ(first[0]->txtNum->text(), "1");
    EXPECT_EQ(first[1]->txtNum->text(), "2");
    EXPECT_EQ(app.ctx.StudyWindowCount, 2);
    EXPECT_TRUE(closeWindow(first[0]));
    EXPECT_TRUE(closeWindow(first[1]));
    EXPECT_EQ(app.ctx.StudyWindowCount, 0);

    main->NewStudyForm();
    ASSERT_EQ(controller->studyWindows().size(), 1);
    EXPECT_EQ(controller->studyWindows()[0]->txtNum->text(), "3");
    EXPECT_EQ(controller->studyWindows()[0]->document()->number(), 3);
    EXPECT_EQ(app.ctx.WindowSerial, 3);
    EXPECT_EQ(app.ctx.StudyWindowCount, 1);
}

TEST_F(StudyCommands, OneVisibleEmptyNewStudyWindowIsEnough)
{
    openOriginal(2);
    controller->ensureEmptyStudyWindow();
    controller->ensureEmptyStudyWindow();
    ASSERT_EQ(controller->studyWindows().size(), 1);
    // A minimised empty window still counts; a hidden one or one with images does not.
    frame(controller->studyWindows()[0])->showMinimized();
    controller->ensureEmptyStudyWindow();
    EXPECT_EQ(controller->studyWindows().size(), 1);
    frame(controller->studyWindows()[0])->hide();
    controller->ensureEmptyStudyWindow();
    ASSERT_EQ(controller->studyWindows().size(), 2);
    controller->studyWindows()[1]->document()->appendImages(images(1, 6));
    controller->ensureEmptyStudyWindow();
    EXPECT_EQ(controller->studyWindows().size(), 3);
}

TEST_F(StudyCommands, AutoAlignPutsTheOriginalLeftAndTwoNewStudiesUpperAndLowerRight)
{
    ui::frmOriginal *original = openOriginal(2);
    ui::frmStudy *upper = openStudy();
    ui::frmStudy *lower = openStudy();
    ASSERT_EQ(app.ctx.StudyWindowCount, 3);

    const QList<QRect> expected = leftHalfAndRightQuarters(*main);
    const QList<QWidget *> windows = {original, upper, lower};
    EXPECT_EQ(geometries(windows), expected); // the second new study ran it
    EXPECT_EQ(ui().mdiArea->activeSubWindow(), frame(original));
    ui().mnuAlign->trigger();
    EXPECT_EQ(geometries(windows), expected);
    ui().button[4]->trigger();
    EXPECT_EQ(geometries(windows), expected);
    EXPECT_TRUE(controller->txtNumbers.isEmpty());
}

TEST_F(StudyCommands, AutoAlignWithoutTheOriginalUsesTheLeftHalfForTheFirstNewStudy)
{
    QList<QWidget *> windows;
    for (int i = 0; i < 3; ++i)
        windows << openStudy();
    const QList<QRect> expected = leftHalfAndRightQuarters(*main);
    EXPECT_EQ(geometries(windows), expected);
    controller->autoAlign();
    EXPECT_EQ(geometries(windows), expected);
    EXPECT_FALSE(controller->LowerRightNext);
}

TEST_F(StudyCommands, AutoAlignTilesTwoOrFourWindowsSideBySide)
{
    for (int count : {2, 4}) {
        SCOPED_TRACE(count);
        for (ui::frmStudy *w : controller->studyWindows())
            closeWindow(w);
        for (int i = 0; i < count; ++i)
            openStudy();
        ASSERT_EQ(app.ctx.StudyWindowCount, count);
        // Every child window: the study search too.
        const QList<QMdiSubWindow *> frames = ui().mdiArea->subWindowList(QMdiArea::CreationOrder);
        ASSERT_EQ(frames.size(), count + 1);
        const QRect area = ui().mdiArea->viewport()->rect();
        int x = 0;
        for (QMdiSubWindow *f : frames) {
            EXPECT_EQ(f->y(), 0);
            EXPECT_EQ(f->height(), area.height());
            EXPECT_EQ(f->x(), x);
            EXPECT_NEAR(f->width(), area.width() / (count + 1), 1);
            x = f->geometry().right() + 1;
        }
        EXPECT_EQ(x, area.width());
    }
}

TEST_F(StudyCommands, ImageMenuCutPasteAndRemoveMoveTheImageObjects)
{
    ui::frmOriginal *original = openOriginal(3);
    ui::frmStudy *study = openStudy();
    StudyDocument *from = original->document();
    StudyDocument *to = study->document();
    const dicom::ImagePtr moving = from->image(2);

    pressImage(original, 2);
    emit ui().mnuImage2->aboutToShow();
    EXPECT_TRUE(ui().mnuCut2->isEnabled());
    EXPECT_TRUE(ui().mnuRemove2->isEnabled());
    EXPECT_FALSE(ui().mnuPaste2->isEnabled());
    ui().mnuCut2->trigger();
    EXPECT_EQ(marks(from), ".B.");

    pressImage(study, 0);
    emit ui().mnuImage2->aboutToShow();
    EXPECT_TRUE(ui().mnuPaste2->isEnabled());
    ui().mnuPaste2->trigger();
    ASSERT_EQ(to->imageCount(), 1);
    EXPECT_EQ(to->image(1), moving); // the object itself, not a copy
    EXPECT_EQ(from->imageCount(), 2);
    EXPECT_FALSE(from->images().contains(moving));
    EXPECT_EQ(study->txtPatID->text(), moving->PatientID()); // filled from its first image
    EXPECT_EQ(study->txthl7ID->text(), "HL7");

    // Remove asks; No keeps the images, Yes removes the selected one; both re-tile.
    pressImage(original, 1);
    const struct
    {
        MessageService::Answer answer;
        int left;
    } cases[] = {{MessageService::Answer::No, 2}, {MessageService::Answer::Yes, 1}};
    for (const auto &c : cases) {
        app.messages.boxes.clear();
        app.messages.answerNext(c.answer);
        emit ui().mnuImage2->aboutToShow();
        ui().mnuRemove2->trigger();
        ASSERT_EQ(app.messages.boxes.size(), 1);
        EXPECT_EQ(app.messages.boxes[0].text, "Remove the selected images?");
        EXPECT_EQ(from->imageCount(), c.left);
        EXPECT_EQ(from->layout().columns, c.left);
    }
}

// Ctrl+X, Ctrl+V and Del act on the selection of the study window that has the focus, as it
// stands: an image just deselected is not selected again and cut, and with the focus in the
// study search the keys do nothing.
TEST_F(StudyCommands, KeysActOnTheSelectionOfTheFocusedStudyWindow)
{
    ui::frmStudy *a = openStudy(3);
    ui::frmStudy *b = openStudy();
    StudyDocument *from = a->document();
    main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main.get()));
    const auto key = [](int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(k), mods);
    };

    pressImage(a, 1);
    pressImage(a, 1, Qt::LeftButton, Qt::ControlModifier); // and deselected again
    ASSERT_EQ(marks(from), "...");
    a->dcmViewer->setFocus();
    key(Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(marks(from), "...") << "a key selected and cut an image";

    pressImage(a, 2);
    ASSERT_NE(controller->studySearch(), nullptr);
    controller->studySearch()->grid1->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), controller->studySearch()->grid1);
    key(Qt::Key_X, Qt::ControlModifier);
    key(Qt::Key_Delete);
    EXPECT_EQ(marks(from), ".R.");
    EXPECT_TRUE(app.messages.boxes.isEmpty());

    a->dcmViewer->setFocus();
    key(Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(marks(from), ".B.");
    b->dcmViewer->setFocus();
    key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(b->document()->imageCount(), 1);
    EXPECT_EQ(from->imageCount(), 2);
}

TEST_F(StudyCommands, RightPressPopsUpTheImageMenuAtThePointer)
{
    ui::frmStudy *w = openStudy(2);
    // Where the menu fits on the screen, so that it opens exactly at the pointer.
    frame(w)->setGeometry(0, 0, 500, 450);
    const QPoint at = w->dcmViewer->tileRect(2).center();
    QTest::mousePress(w->dcmViewer->viewport(), Qt::RightButton, Qt::NoModifier, at);
    QMenu *menu = ui().mnuEdit;
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 2000));
    EXPECT_EQ(menu->pos(), w->dcmViewer->viewport()->mapToGlobal(at));
    EXPECT_TRUE(ui().mnuCut->isEnabled());
    EXPECT_EQ(marks(w->document()), ".R");
    menu->hide();
    // The window's close request disables the image commands.
    app.messages.answerNext(MessageService::Answer::No);
    closeWindow(w);
    EXPECT_FALSE(ui().mnuCut->isEnabled());
}

// The node menu of a window's node button sends that window, whichever window was pressed last
// (a drop makes the target the active one, too); opened from anywhere else it sends the active
// window, and without one it says so.
TEST_F(StudyCommands, ANodeChosenFromAWindowsNodeButtonSendsThatWindow)
{
    ui::frmOriginal *original = openOriginal(2);
    ui::frmStudy *first = openStudy(2);
    ui::frmStudy *second = openStudy(1, 8);
    const QList<ui::StudyWindow *> windows{original, first, second};
    QMenu *menu = ui().mnuSendTo;
    QAction *node = ui().mnuAlias[1];
    ASSERT_EQ(ws().ActiveStudyForm, nullptr);

    const struct
    {
        const char *what;
        ui::StudyWindow *active;  // pressed last, null: none
        ui::StudyWindow *pressed; // whose node button opens the menu, null: triggered directly
        ui::StudyWindow *sent;    // null: nothing is sent
    } cases[] = {
        {"no window active, a new study's button", nullptr, second, second},
        {"no window active, the menu elsewhere", nullptr, nullptr, nullptr},
        {"a new study's button, the other one active", second, first, first},
        {"the original's button, a new study active", first, original, original},
        {"the menu elsewhere, a new study active", first, nullptr, first},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        app.messages.boxes.clear();
        if (c.active)
            pressImage(c.active, 1);
        ASSERT_EQ(ws().ActiveStudyForm, c.active ? c.active->document() : nullptr);
        std::vector<std::unique_ptr<QSignalSpy>> locked;
        for (ui::StudyWindow *w : windows)
            locked.push_back(std::make_unique<QSignalSpy>(w->document(), &StudyDocument::lockedChanged));

        if (c.pressed) {
            frame(c.pressed)->move(0, 0);
            QTest::mouseClick(c.pressed->cmdTo, Qt::LeftButton);
            ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 2000));
            ASSERT_TRUE(node->isEnabled());
            QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(node).center());
        } else {
            node->trigger();
        }
        ASSERT_EVENTUALLY(!ws().isSending(), 20000);
        for (int i = 0; i < windows.size(); ++i) {
            const bool sent = windows[i] == c.sent;
            EXPECT_EQ(!locked[i]->isEmpty() && locked[i]->first().value(0).toBool(), sent) << i;
        }
        if (!c.sent) {
            ASSERT_EQ(app.messages.boxes.size(), 1);
            EXPECT_EQ(app.messages.boxes[0].text,
                      "No study window is active. Click into the study window to send, then choose the node.");
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !menu->isVisible(); }, 2000));
    }
    EXPECT_EQ(ws().ActiveStudyForm, first->document()) << "the node button does not make its window active";
}

// While the node menu of the original is open, its entries follow the images arriving.
TEST_F(StudyCommands, TheNodeEntriesFollowTheImagesOfTheWindowWhoseMenuIsOpen)
{
    ui::frmOriginal *original = openOriginal(0);
    pressImage(openStudy(2), 1); // a window with images is the active one
    QMenu *menu = ui().mnuSendTo;
    frame(original)->move(0, 0);
    QTest::mouseClick(original->cmdTo, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 2000));
    EXPECT_FALSE(ui().mnuAlias[1]->isEnabled());
    original->appendReceivedImage(images(1, 12).first());
    EXPECT_TRUE(ui().mnuAlias[1]->isEnabled());
    menu->hide();
}

// Quitting asks once, naming every window whose images have not been sent: after a split the
// new study windows may hold the only copy of the operator's work.
TEST_F(StudyCommands, QuittingNamesEveryWindowWithUnsentImages)
{
    ui::frmOriginal *original = openOriginal(0);
    openStudy();
    const QString question = "These study windows hold images that have not been sent:\r\n%1\r\n"
                             "Their images are lost when Quillon ends. Quit Quillon anyway?";

    main->close();
    EXPECT_TRUE(app.messages.boxes.isEmpty()) << "nothing to lose";
    EXPECT_EQ(exit.ended, 1);

    ui::frmStudy *split = openStudy(2);
    split->txtPatSurename->setText("SPLIT");
    ASSERT_EQ(split->txtNum->text(), "2");
    const struct
    {
        const char *what;
        bool originalHoldsImages;
        MessageService::Answer answer;
        int ended;
    } cases[] = {
        {"only the split holds images, No", false, MessageService::Answer::No, 1},
        {"the original too, Yes", true, MessageService::Answer::Yes, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        app.messages.boxes.clear();
        QStringList named;
        if (c.originalHoldsImages) {
            original->appendReceivedImage(images(1, 16).first());
            named << original->windowTitle();
        }
        named << "2 - " + split->windowTitle();
        ASSERT_TRUE(named.last().contains("SPLIT"));
        app.messages.answerNext(c.answer);
        main->close();
        ASSERT_EQ(app.messages.boxes.size(), 1);
        EXPECT_EQ(app.messages.boxes[0].text, question.arg(named.join("\r\n")));
        EXPECT_EQ(app.messages.boxes[0].buttons, MessageService::Buttons::YesNo);
        EXPECT_EQ(exit.ended, c.ended);
    }
}

// A real drag from the original onto a new study, under a window system.
TEST_F(StudyCommands, DraggingImagesOntoAnotherWindowMovesTheImageObjects)
{
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        GTEST_SKIP() << "a drag needs a window system: ctest runs this one as test_studycommands_drag under Xvfb";
    ui::frmOriginal *original = openOriginal(3);
    ui::frmStudy *study = openStudy();
    ws().ArrangeViewer(original->document());
    const dicom::ImagePtr moving = original->document()->image(2);
    QWidget *source = original->dcmViewer->viewport();
    QWidget *target = study->dcmViewer->viewport();

    const QPoint start = original->dcmViewer->tileRect(2).center();
    QTest::mousePress(source, Qt::LeftButton, Qt::NoModifier, start);
    // The drag runs its own event loop; the rest of the gesture is queued to happen inside it.
    QTimer::singleShot(0, [&] {
        const QPoint over = target->rect().center();
        QTest::mouseMove(target, over);
        QTimer::singleShot(0, [&, over] { QTest::mouseRelease(target, Qt::LeftButton, Qt::NoModifier, over); });
    });
    QTest::mouseMove(source, start + QPoint(30, 0));

    ASSERT_TRUE(QTest::qWaitFor([&] { return study->document()->imageCount() == 1; }, 5000));
    EXPECT_EQ(study->document()->image(1), moving);
    EXPECT_EQ(original->document()->imageCount(), 2);
    EXPECT_EQ(ws().ActiveStudyForm, study->document());
}
