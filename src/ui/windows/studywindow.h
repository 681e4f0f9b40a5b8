#pragma once

#include "workspace/studydocument.h"
#include "common/twips.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace quillon {
class AppContext;
class Error;
class NullableDateEdit;
namespace workspace {
class Workspace;
}
} // namespace quillon

namespace quillon::ui {

class DicomViewer;
class StudyWindowHost;

// What the original and the new study windows share: the patient and study fields bound to
// the window's study document, the viewer over it, the sex letter filter, the node button,
// the resize rule and the close request. Everything the operator does to the images goes to
// the workspace through the viewer; the fields write through to the document, and the window
// shows whatever the document says.
class StudyWindow : public QWidget
{
    Q_OBJECT
public:
    ~StudyWindow() override;

    workspace::StudyDocument *document() const { return m_doc; }
    // The window's load sequence; runs once, after the window is placed.
    virtual void Form_Load() = 0;
    void cmdTo_Click();

    // The window's outer size, as the resize rule and Auto Align read it: the MDI sub-window
    // around it when there is one.
    QWidget *frameWidget() const;

    QFrame *fraSearch = nullptr;
    QWidget *picSearch = nullptr;
    QList<QLabel *> lblStudy; // 0..6
    QLineEdit *txtStudyDate = nullptr;
    QLineEdit *txtPatID = nullptr;
    NullableDateEdit *dtpBirth = nullptr;
    QLineEdit *txtPatName = nullptr;
    QLineEdit *txtPatSurename = nullptr;
    QLineEdit *txtSex = nullptr;
    QLabel *Label1 = nullptr;
    QLineEdit *txtAccNum = nullptr;
    QLabel *lblHL7ID = nullptr;
    QLineEdit *txthl7ID = nullptr;
    QPlainTextEdit *txtComment = nullptr;
    QPushButton *cmdQuery = nullptr;
    QToolButton *cmdSend = nullptr;
    QToolButton *cmdTo = nullptr;
    QLineEdit *txtNum = nullptr;
    DicomViewer *dcmViewer = nullptr;

signals:
    // The window has closed and its document is gone.
    void unloaded();

protected:
    static int px(int twips) { return twipsToPixels(twips); }
    static constexpr int kLabelHeight = 225;
    // Wider than the classic 1635 twips: the switch box sits inside the picker and the date must
    // still fit.
    static constexpr int kDateWidth = 1770;

    // Places in twips, relative to the panel (the viewer: to the window).
    struct Place
    {
        int left, top, width, height;
    };
    struct Layout
    {
        Place fraSearch;
        Place txtStudyDate, txtPatID, dtpBirth, txtPatName, txtPatSurename, txtSex;
        Place Label1, txtAccNum, lblHL7ID, txthl7ID, lblComment, txtComment;
        Place cmdQuery, cmdSend, cmdTo, dcmViewer;
        QSize window;
    };

    StudyWindow(AppContext &ctx, workspace::Workspace &ws, workspace::StudyDocument &doc, StudyWindowHost *host,
                QWidget *parent);
    void setupUi(const Layout &layout);
    static void place(QWidget *w, const Place &p);
    // A bold push button on the panel.
    QPushButton *addPanelButton(const QString &name, const QString &text, const Place &p);
    static QFont windowFont(bool bold = false);

    // The labelling pass of the load: lblStudy_0..6 and the send button under `sendKey`.
    // False when the pass failed (it has reported the error).
    bool applyLabels(const QString &sendKey);
    // The load's error report: a log line naming where the program stood, then the raw error.
    void reportLoadError(const Error &e);

    // Twips the viewer's height stays below the window's.
    virtual int viewerHeightAllowance() const = 0;
    // Where the node menu opens, in this window's coordinates.
    virtual QPoint nodeMenuPoint() const = 0;
    // After the close has been allowed and the document is gone.
    virtual void Form_Unload() {}

    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;

    AppContext &m_ctx;
    workspace::Workspace &m_ws;
    QPointer<workspace::StudyDocument> m_doc;
    StudyWindowHost *m_host;

private:
    void bindFields();
    void showField(workspace::StudyDocument::Field field);
    void applyResizeRule();
    void showVisibility();

    bool m_closed = false;
};

// The sex letter filter of txtSex: f, m and o (either case) replace the field's content with
// the capital letter; every other character except backspace is swallowed. Returns true when
// the key was consumed.
bool FilterSexKey(QLineEdit *field, int character);

} // namespace quillon::ui
