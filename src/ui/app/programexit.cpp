#include "programexit.h"

#include "dicom/dicomasync.h"
#include "dicom/storagereceiver.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThreadPool>

namespace quillon {

void EventLoopExit::EndNow()
{
    QCoreApplication::exit(0);
}

bool FinishBackgroundWork(int msecs)
{
    const QDeadlineTimer deadline(msecs);
    const auto left = [&deadline] { return int(qMax<qint64>(0, deadline.remainingTime())); };
    // The patient queries run in the global pool.
    return dicom::WaitForNetworkWork(left()) && QThreadPool::globalInstance()->waitForDone(left())
           && dicom::StorageReceiver::waitForStopped(left());
}

} // namespace quillon
