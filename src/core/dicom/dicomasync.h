#pragma once

#include "dicom/commitment.h"
#include "dicom/dicomnet.h"

#include <QFuture>

// The network operations for the windows: each runs on a worker thread and returns at once.
// A failure is stored in the future as the quillon::Error the blocking call throws, so
// future.result() (or waitForFinished()) rethrows it. Watch the future with a QFutureWatcher
// owned by the window: when the window is gone, so is the watcher, and the result is dropped.
namespace quillon::dicom {

QFuture<int> VerifyAsync(const DicomNode &node);

// Progress: the future's progress range is 0..images, its value the images stored so far.
QFuture<void> StoreStudyAsync(const DicomNode &node, const QList<ImagePtr> &images);

QFuture<QList<DataSet>> FindStudiesAsync(const DicomNode &node, const DataSet &identifier, int limit = 0);
QFuture<QList<DataSet>> FindStudiesAsync(const DicomNode &node, const QList<DataSet> &identifiers, int limit = 0);

// Cancelling the future asks the node to stop sending (C-CANCEL). `arrivals` and
// `quietLimitSeconds` as in MoveWatch. After the move the node is asked which instances it
// holds for the study (MoveResult::heldInstances).
QFuture<MoveResult> MoveStudyAsync(const DicomNode &node, const QString &studyUid, const QString &destinationAeTitle,
                                   std::function<quint64()> arrivals = {}, int quietLimitSeconds = 0);

QFuture<CommitmentRequest> RequestCommitmentAsync(const DicomNode &node, const QString &transactionUid,
                                                  const QList<SopReference> &images);

// Waits up to `msecs` for every network operation started here to end (a cancelled move ends
// at the archive's next answer, the others at their timeouts); true when none is left.
bool WaitForNetworkWork(int msecs);

} // namespace quillon::dicom
