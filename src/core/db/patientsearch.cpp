#include "patientsearch.h"

#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

namespace quillon {

QFuture<PatientBatch> QueryPatientsAsync(const QString &connectionString, const PatientPatterns &patterns, int keep)
{
    return QtConcurrent::run(
        [](QPromise<PatientBatch> &promise, const QString &connection, const PatientPatterns &p, int limit) {
            try {
                const int matches = StreamPatients(connection, p, limit, [&promise](QList<PatientMatch> &&rows) {
                    if (promise.isCanceled())
                        return false;
                    promise.addResult(PatientBatch{std::move(rows), -1});
                    return true;
                });
                promise.addResult(PatientBatch{{}, matches});
            } catch (...) {
                promise.setException(std::current_exception());
            }
        },
        connectionString, patterns, keep);
}

} // namespace quillon
