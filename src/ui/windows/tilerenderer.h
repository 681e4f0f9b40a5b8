#pragma once

#include "dicom/dicomimage.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSize>
#include <QThreadPool>

#include <memory>

namespace quillon::ui {

// Renders the tile pictures of a viewer on worker threads and keeps them. The viewer asks for
// what it is about to paint; pictures it lacks are rendered in the order asked, a few at a
// time, so that scrolling through a thousand images always renders what is on screen next.
// Pictures are kept within a memory budget, least recently painted first out. Results that
// arrive after the renderer is gone are dropped with it.
class TileRenderer : public QObject
{
    Q_OBJECT
public:
    explicit TileRenderer(QObject *parent = nullptr);
    ~TileRenderer() override;

    // The box each picture is fitted into (aspect kept). A new size drops every picture.
    void setTileSize(QSize size);
    QSize tileSize() const { return m_tileSize; }

    // The picture of `image` when it is ready (a null QImage when the image cannot be
    // rendered), or nothing yet.
    std::optional<QImage> picture(const dicom::ImagePtr &image);
    // Replaces the queue with `wanted` (most urgent first) minus what is ready or on its way.
    void request(const QList<dicom::ImagePtr> &wanted);

    int cachedCount() const { return int(m_cache.size()); }
    qint64 cachedBytes() const { return m_bytes; }
    void setBudget(qint64 bytes) { m_budget = bytes; }

signals:
    // A render of `image` has ended (its picture may be of a size no longer wanted).
    void pictureReady(const quillon::dicom::Image *image);

private:
    struct Entry
    {
        std::weak_ptr<dicom::Image> owner;
        QImage picture;
        quint64 lastUse = 0;
    };
    void pump();
    void store(const dicom::ImagePtr &image, const QImage &picture);
    void evict();

    QThreadPool m_pool;
    QSize m_tileSize;
    QHash<const dicom::Image *, Entry> m_cache;
    QList<std::weak_ptr<dicom::Image>> m_queue;
    QHash<const dicom::Image *, QSize> m_inFlight;
    qint64 m_bytes = 0;
    qint64 m_budget = 192LL * 1024 * 1024;
    quint64 m_useClock = 0;
    int m_maxInFlight = 2;
};

} // namespace quillon::ui
