#include "windows/tilerenderer.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace quillon::ui {

TileRenderer::TileRenderer(QObject *parent) : QObject(parent)
{
    // Two workers keep one core free for the interface on small machines.
    m_maxInFlight = qBound(1, QThread::idealThreadCount() - 1, 4);
    m_pool.setMaxThreadCount(m_maxInFlight);
}

TileRenderer::~TileRenderer()
{
    m_queue.clear();
    m_pool.clear();
    // At most a few renders are running; their results go nowhere.
    m_pool.waitForDone();
}

void TileRenderer::setTileSize(QSize size)
{
    if (size == m_tileSize)
        return;
    m_tileSize = size;
    m_cache.clear();
    m_bytes = 0;
    m_queue.clear();
}

std::optional<QImage> TileRenderer::picture(const dicom::ImagePtr &image)
{
    auto it = m_cache.find(image.get());
    if (it == m_cache.end())
        return std::nullopt;
    if (it->owner.lock() != image) { // the address now belongs to another image
        m_bytes -= it->picture.sizeInBytes();
        m_cache.erase(it);
        return std::nullopt;
    }
    it->lastUse = ++m_useClock;
    return it->picture;
}

void TileRenderer::request(const QList<dicom::ImagePtr> &wanted)
{
    m_queue.clear();
    for (const dicom::ImagePtr &image : wanted)
        if (image && !m_inFlight.contains(image.get()))
            m_queue.append(image);
    pump();
}

void TileRenderer::pump()
{
    while (m_inFlight.size() < m_maxInFlight && !m_queue.isEmpty() && m_tileSize.isValid()) {
        const dicom::ImagePtr image = m_queue.takeFirst().lock();
        if (!image || m_inFlight.contains(image.get()) || picture(image))
            continue;
        const QSize size = m_tileSize;
        m_inFlight.insert(image.get(), size);
        auto *watcher = new QFutureWatcher<QImage>(this);
        connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, image, size] {
            m_inFlight.remove(image.get());
            if (size == m_tileSize)
                store(image, watcher->result());
            // Also for a picture of a size no longer wanted: the viewer then asks again.
            emit pictureReady(image.get());
            watcher->deleteLater();
            pump();
        });
        watcher->setFuture(QtConcurrent::run(&m_pool, [image, size] {
            const QImage full = image->render();
            if (full.isNull())
                return QImage();
            return full.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        }));
    }
}

void TileRenderer::store(const dicom::ImagePtr &image, const QImage &picture)
{
    Entry &e = m_cache[image.get()];
    m_bytes -= e.picture.sizeInBytes();
    e.owner = image;
    e.picture = picture;
    e.lastUse = ++m_useClock;
    m_bytes += picture.sizeInBytes();
    if (m_bytes > m_budget)
        evict();
}

void TileRenderer::evict()
{
    QList<std::pair<quint64, const dicom::Image *>> byAge;
    byAge.reserve(m_cache.size());
    for (auto it = m_cache.cbegin(); it != m_cache.cend(); ++it)
        byAge.append({it->lastUse, it.key()});
    std::sort(byAge.begin(), byAge.end());
    // Down to 3/4 of the budget, so eviction does not run on every new picture.
    for (const auto &[use, key] : byAge) {
        if (m_bytes <= m_budget * 3 / 4)
            break;
        m_bytes -= m_cache.value(key).picture.sizeInBytes();
        m_cache.remove(key);
    }
}

} // namespace quillon::ui
