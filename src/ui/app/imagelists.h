#pragma once

#include <QIcon>
#include <QList>
#include <QObject>
#include <QPixmap>

namespace quillon {

// A numbered set of images, addressed from 1 as the toolbar and status bar address them.
class ImageList : public QObject
{
    Q_OBJECT
public:
    explicit ImageList(const QString &name, QObject *parent = nullptr);

    void add(const QIcon &icon) { m_images.append(icon); }
    QIcon image(int index) const; // null icon outside 1..count()
    int count() const { return int(m_images.size()); }

private:
    QList<QIcon> m_images;
};

// Positions in the main window's image lists.
enum MainImage : int {
    ImgSearch = 1,
    ImgNewStudy = 2,
    ImgAlign = 3,
    ImgSettings = 4,
    ImgReady = 5, // status bar, idle
    ImgBusy = 6,  // status bar, working
    ImgHelp = 7,
    ImgInfo = 8,
    ImgClose = 9,
};

// ImgLst: the toolbar's and the status bar's images, in MainImage order.
ImageList *makeImgLst(QObject *parent);
// ImgLstDef: the same images greyed, for toolbar buttons that are disabled.
ImageList *makeImgLstDef(const ImageList &source, QObject *parent);

QIcon programIcon();
QPixmap studyPicture(int size);

} // namespace quillon
