#pragma once

#include "studyrecorder.h"

#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QObject>
#include <QTimer>
#include <QUrl>

#include <deque>
#include <functional>

// Follows the archive node's change log over its REST API (/changes) and records every new
// study (/studies/{id}, /patients/{id}) in the study database. A change is consumed only once
// its study is recorded, so a failure (archive or database unreachable) is retried at the next
// poll and nothing is skipped.
class Registrar : public QObject
{
    Q_OBJECT
public:
    Registrar(QUrl archive, StudyRecorder &recorder, int intervalMs, QObject *parent = nullptr);

    void start();
    // Ends after the change log has been read to its end once.
    void setOnce(bool once) { m_once = once; }

signals:
    void caughtUp();   // the whole change log is consumed (emitted after each complete pass)
    void failed();     // a pass stopped at a failure; the next poll retries

private:
    struct Change
    {
        qint64 seq;
        QString studyId;
    };

    void poll();
    void processNext();
    void consume(const Change &change); // the change is done with; on to the next
    void finishPass(bool ok);
    void get(const QString &path, std::function<void(const QJsonObject &)> done, bool missingIsEmpty = false);

    QUrl m_archive;
    StudyRecorder &m_recorder;
    QNetworkAccessManager m_net;
    QTimer m_timer;
    bool m_busy = false;
    bool m_once = false;
    qint64 m_since = 0;   // every change up to here is consumed
    qint64 m_batchLast = 0;
    bool m_batchDone = false;
    std::deque<Change> m_queue;
};
