#include "dicom/dicomasync.h"

#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>

namespace quillon::dicom {

namespace {

// Runs `work` on the pool; any exception lands in the future as it was thrown, so callers
// catch quillon::Error rather than a wrapper.
template <typename T, typename Work>
QFuture<T> runInPool(Work work)
{
    return QtConcurrent::run([work = std::move(work)](QPromise<T> &promise) {
        try {
            if constexpr (std::is_void_v<T>)
                work(promise);
            else
                promise.addResult(work(promise));
        } catch (...) {
            promise.setException(std::current_exception());
        }
    });
}

} // namespace

QFuture<int> VerifyAsync(const DicomNode &node)
{
    return runInPool<int>([node](QPromise<int> &) { return Verify(node); });
}

QFuture<void> StoreStudyAsync(const DicomNode &node, const QList<ImagePtr> &images)
{
    return runInPool<void>([node, images](QPromise<void> &promise) {
        promise.setProgressRange(0, int(images.size()));
        StoreStudy(node, images, [&promise](int stored, int) { promise.setProgressValue(stored); });
    });
}

QFuture<QList<DataSet>> FindStudiesAsync(const DicomNode &node, const DataSet &identifier)
{
    return runInPool<QList<DataSet>>([node, identifier](QPromise<QList<DataSet>> &) {
        return FindStudies(node, identifier);
    });
}

QFuture<MoveResult> MoveStudyAsync(const DicomNode &node, const QString &studyUid, const QString &destinationAeTitle)
{
    return runInPool<MoveResult>([node, studyUid, destinationAeTitle](QPromise<MoveResult> &) {
        return MoveStudy(node, studyUid, destinationAeTitle);
    });
}

} // namespace quillon::dicom
