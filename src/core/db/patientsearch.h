#pragma once

#include "db/studydb.h"

#include <QFuture>

namespace quillon {

// The patient query on a connection of its own, opened and closed within the call, so that it
// may run on a worker thread while the study connection stays with the UI thread. The first
// `keep` rows go to `deliver` in batches (the first one small, about a screen); the rest are
// only counted, and `deliver` gets an empty batch after each block it counts, only to say
// whether to go on. When `deliver` returns false the query stops there. Returns how many rows
// matched (all of them, unless stopped). Failures throw Error, as the study connection's do.
int StreamPatients(const QString &connectionString, const PatientPatterns &patterns, int keep,
                   const std::function<bool(QList<PatientMatch> &&)> &deliver);

// A part of the patient query's answer: rows in the database's order, and on the last part
// the number of rows that matched in all (-1 before).
struct PatientBatch
{
    QList<PatientMatch> rows;
    int matches = -1;
};

// The patient query on a worker thread with a connection of its own (StreamPatients). Why not
// a bounded fetch on the study connection: the server's scan and the driver's read of the
// answer take a good part of a second for tens of thousands of matches however few rows are
// taken, and an unreachable server holds the caller for the whole login timeout; on the UI
// thread both freeze the window. The study connection itself stays on the UI thread; this one
// lives and ends on the worker. The rows arrive as the future's results, the first screen
// first; a failure is the Error stored in the future. Cancelling the future (or dropping its
// watcher with the window) stops the query at its next batch.
QFuture<PatientBatch> QueryPatientsAsync(const QString &connectionString, const PatientPatterns &patterns, int keep);

// Waits up to `msecs` for the patient queries to end (a cancelled one ends at its next batch);
// true when none is left.
bool WaitForPatientQueries(int msecs);

} // namespace quillon
