// bench_dicom STUDY_DIR SCRATCH_DIR ROUNDS   (run by bench/run.sh, next to a test archive)
//
// Store: our StoreStudy of the loaded study against dcmsend of its files.
// Move:  our C-MOVE into our receiver (until the last image reached this thread) against
//        movescu into storescp (until movescu returns, storescp having written every file).
// Each round runs both, in alternating order, after the archive forgot the study where
// needed; the medians are compared.

#include "benchsupport.h"
#include "app/error.h"
#include "dicom/dicomasync.h"
#include "dicom/storagereceiver.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <QFutureWatcher>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace quillon;
using namespace quillon::bench;
using namespace quillon::dicom;

namespace {

// Processor time (user + system) of this process or of its waited-for children.
double cpuSeconds(int who)
{
    rusage u{};
    getrusage(who, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The machine is shared, and other work only ever adds time: besides the medians, the best
// round of each side is compared, which is the steadier figure.
void report(const char *what, const QList<double> &ours, const QList<double> &reference, const char *refName)
{
    const double best = *std::min_element(ours.begin(), ours.end());
    const double bestReference = *std::min_element(reference.begin(), reference.end());
    std::printf("%s: ours %s s, %s %s s\n", what, qPrintable(list(ours)), refName, qPrintable(list(reference)));
    std::printf("%s: median ours %.3f s / %s %.3f s = ratio %.2f; best ours %.3f s / %s %.3f s = ratio %.2f\n", what,
                median(ours), refName, median(reference), median(ours) / median(reference), best, refName,
                bestReference, best / bestReference);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4)
        die("usage: bench_dicom STUDY_DIR SCRATCH_DIR ROUNDS");
    const QString studyDir = args[1], scratch = args[2];
    const int rounds = qMax(1, args[3].toInt());

    QStringList files;
    for (QDirIterator it(studyDir, {"*.dcm"}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        files << it.next();
    files.sort();
    const int n = int(files.size());

    DicomNode archive;
    archive.host = "127.0.0.1";
    archive.port = 4242;
    archive.calledAeTitle = "ORTHANC";
    archive.callingAeTitle = "QUILLON";

    try {
        QElapsedTimer loadTimer;
        loadTimer.start();
        QList<ImagePtr> images;
        for (const QString &f : files)
            images << Image::fromFile(f);
        const double loadSeconds = loadTimer.nsecsElapsed() / 1e9;
        const QString studyUid = images.first()->StudyUID();
        std::printf("study: %d images %dx%d, 16-bit; loading them from files took %.3f s (not part of the store)\n", n,
                    images.first()->width(), images.first()->height(), loadSeconds);

        // Store.
        QList<double> ours, reference, oursCpu, referenceCpu;
        const auto oursStore = [&] {
            forgetStudy(studyUid);
            const double cpu = cpuSeconds(RUSAGE_SELF);
            QElapsedTimer t;
            t.start();
            StoreStudy(archive, images);
            ours << t.nsecsElapsed() / 1e9;
            oursCpu << cpuSeconds(RUSAGE_SELF) - cpu;
            if (archiveInstances(studyUid) != n)
                die("our store left the archive incomplete");
        };
        const auto dcmsend = [&] {
            forgetStudy(studyUid);
            const double cpu = cpuSeconds(RUSAGE_CHILDREN);
            reference << runTool("dcmsend", {"-aet", "QUILLON", "-aec", "ORTHANC", "+sd", "+r", "127.0.0.1", "4242", studyDir});
            referenceCpu << cpuSeconds(RUSAGE_CHILDREN) - cpu;
            if (archiveInstances(studyUid) != n)
                die("dcmsend left the archive incomplete");
        };
        for (int r = 0; r < rounds; ++r) {
            if (r % 2) { oursStore(); dcmsend(); } else { dcmsend(); oursStore(); }
        }
        report("store", ours, reference, "dcmsend");
        std::printf("store: processor time of the sender, median: ours %.3f s, dcmsend %.3f s (the rest is the "
                    "archive's work and waiting for it)\n",
                    median(oursCpu), median(referenceCpu));
        std::fflush(stdout);

        // Move; the archive holds the study from the last store round.
        QList<double> oursMove, referenceMove;
        QDir().mkpath(scratch);
        QProcess storescp;
        storescp.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        storescp.start("storescp", {"-aet", "STORESCP", "-od", scratch, "11113"});
        if (!storescp.waitForStarted())
            die("storescp does not start");
        DicomNode storescpNode = archive;
        storescpNode.port = 11113;
        storescpNode.calledAeTitle = "STORESCP";
        QElapsedTimer waiting;
        waiting.start();
        while (Verify(storescpNode) != 0) { // listening only some time after it started
            if (waiting.elapsed() > 10000)
                die("storescp does not answer");
            QThread::msleep(20);
        }

        StorageReceiver receiver;
        QList<ImagePtr> received;
        QObject::connect(&receiver, &StorageReceiver::imageReceived, [&](const ImagePtr &image) { received << image; });
        receiver.start("QUILLON", 11112);

        // Done when the move has returned and the last image has reached this thread, each
        // noticed through a signal as a window would notice it.
        const auto oursMoveRound = [&] {
            received.clear();
            QEventLoop loop;
            QFutureWatcher<MoveResult> watcher;
            const auto check = [&] {
                if (watcher.isFinished() && received.size() == n)
                    loop.quit();
            };
            QObject::connect(&watcher, &QFutureWatcher<MoveResult>::finished, &loop, check);
            QObject::connect(&receiver, &StorageReceiver::imageReceived, &loop, check, Qt::QueuedConnection);
            QTimer::singleShot(120000, &loop, [&] { loop.exit(1); });
            QElapsedTimer t;
            t.start();
            watcher.setFuture(MoveStudyAsync(archive, studyUid, "QUILLON"));
            if (loop.exec() != 0)
                die(QStringLiteral("our receiver got %1 of %2 images").arg(received.size()).arg(n));
            oursMove << t.nsecsElapsed() / 1e9;
            watcher.future().waitForFinished(); // rethrows a failed move
        };
        const auto movescu = [&] {
            QDir(scratch).removeRecursively();
            QDir().mkpath(scratch);
            referenceMove << runTool("movescu", {"-S", "-aet", "STORESCP", "-aem", "STORESCP", "-aec", "ORTHANC", "-k",
                                                 "QueryRetrieveLevel=STUDY", "-k", "StudyInstanceUID=" + studyUid,
                                                 "127.0.0.1", "4242"});
            if (int(QDir(scratch).entryList(QDir::Files).size()) != n)
                die("storescp did not receive every image");
        };
        for (int r = 0; r < rounds; ++r) {
            if (r % 2) { oursMoveRound(); movescu(); } else { movescu(); oursMoveRound(); }
        }
        receiver.stop();
        storescp.terminate();
        storescp.waitForFinished(10000);
        report("move", oursMove, referenceMove, "movescu+storescp");
    } catch (const Error &e) {
        std::fprintf(stderr, "bench_dicom: %s\n", qPrintable(e.description()));
        return 1;
    } catch (const Failure &f) {
        std::fprintf(stderr, "bench_dicom: %s\n", qPrintable(f.why));
        return 1;
    }
    return 0;
}
