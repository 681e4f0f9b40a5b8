#pragma once

#include "windows/tilerenderer.h"
#include "workspace/studydocument.h"

#include <QAbstractScrollArea>
#include <QImage>
#include <QPointer>

namespace quillon::workspace {
class Workspace;
}

namespace quillon::ui {

// The viewer of a study window (object name "dcmViewer"): shows the images of its study
// document in the document's rows and columns, each framed by its mark and carrying its
// overlay labels, and forwards presses, keys, pointer moves, drags and drops to the
// workspace. Tiles never shrink below a readable size; what does not fit scrolls. Pixels
// are rendered off the interface thread and kept, so a study of a thousand images opens and
// scrolls without a pause.
class DicomViewer : public QAbstractScrollArea
{
    Q_OBJECT
public:
    static constexpr int MinimumTile = 128;
    // What a drag between viewers carries.
    static constexpr const char *MimeType = "application/x-quillon-study-images";

    DicomViewer(workspace::Workspace &ws, workspace::StudyDocument &doc, QWidget *parent = nullptr);
    ~DicomViewer() override;

    workspace::StudyDocument *document() const { return m_doc; }
    // The 1-based image under a point of the viewport, 0 when there is none.
    int positionAt(QPoint viewportPoint) const;
    // The tile of an image in viewport coordinates (it may lie outside the visible part).
    QRect tileRect(int position) const;
    QSize tileSize() const { return m_tile; }
    TileRenderer &renderer() { return m_renderer; }

    // A mouse-down as the window's handler forwards it; also answers the workspace's replays.
    void viewerMouseDown(int button, int shift, QPoint point);

signals:
    // The image menu is to pop up at this global point.
    void imageMenuRequested(QPoint globalPos);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void relayout();
    void showFirstImage();
    void updateTiles(int first, int last);
    void updateImage(const dicom::Image *image);
    void paintTile(QPainter &p, int position, const QRect &rect);
    void requestPictures();
    int columns() const;
    int gridRows() const;

    workspace::Workspace &m_ws;
    QPointer<workspace::StudyDocument> m_doc;
    TileRenderer m_renderer;
    QSize m_tile{MinimumTile, MinimumTile};
    // A press on an image arms a drag; it starts once the pointer moves while held.
    QImage m_dragIcon;
    QPoint m_pressPoint;
};

} // namespace quillon::ui
