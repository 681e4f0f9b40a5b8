// bench_dicom STUDY_DIR SCRATCH_DIR ROUNDS   (run by bench/run.sh, next to a test archive)
//
// Store: our StoreStudy of the loaded study against dcmsend of its files.
// Move:  our C-MOVE into our receiver (until the last image reached this thread) against
//        movescu into storescp (until movescu returns, storescp having written every file).
// Each round runs both, in alternating order, after the archive forgot the study where
// needed; the medians are compared.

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

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace quillon;
using namespace quillon::dicom;

namespace {

const QString kArchiveRest = QStringLiteral("http://127.0.0.1:8042");

[[noreturn]] void die(const QString &why)
{
    std::fprintf(stderr, "bench_dicom: %s\n", qPrintable(why));
    std::exit(1);
}

QByteArray rest(const QByteArray &verb, const QString &path, const QByteArray &body = {})
{
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(kArchiveRest + path));
    QNetworkReply *reply = manager.sendCustomRequest(request, verb, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    const QByteArray data = reply->readAll();
    reply->deleteLater();
    return data;
}

QString archiveStudyId(const QString &studyUid)
{
    for (const auto &entry : QJsonDocument::fromJson(rest("POST", "/tools/lookup", studyUid.toLatin1())).array())
        if (entry.toObject().value("Type").toString() == "Study")
            return entry.toObject().value("ID").toString();
    return {};
}

int archiveInstances(const QString &studyUid)
{
    const QString id = archiveStudyId(studyUid);
    return id.isEmpty() ? 0 : int(QJsonDocument::fromJson(rest("GET", "/studies/" + id + "/instances")).array().size());
}

void forgetStudy(const QString &studyUid)
{
    const QString id = archiveStudyId(studyUid);
    if (!id.isEmpty())
        rest("DELETE", "/studies/" + id);
    if (archiveInstances(studyUid) != 0)
        die("the archive did not forget the study");
}

double runTool(const QString &program, const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        die(program + " failed: " + QString::fromLocal8Bit(p.readAll()));
    return t.nsecsElapsed() / 1e9;
}

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

QString list(const QList<double> &v)
{
    QStringList parts;
    for (double d : v)
        parts << QString::number(d, 'f', 3);
    return parts.join(' ');
}

void report(const char *what, const QList<double> &ours, const QList<double> &reference, const char *refName)
{
    const double ratio = median(ours) / median(reference);
    std::printf("%s: ours %.3f s (median of %s), %s %.3f s (median of %s), ratio %.2f\n", what, median(ours),
                qPrintable(list(ours)), refName, median(reference), qPrintable(list(reference)), ratio);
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
        QList<double> ours, reference;
        const auto oursStore = [&] {
            forgetStudy(studyUid);
            QElapsedTimer t;
            t.start();
            StoreStudy(archive, images);
            ours << t.nsecsElapsed() / 1e9;
            if (archiveInstances(studyUid) != n)
                die("our store left the archive incomplete");
        };
        const auto dcmsend = [&] {
            forgetStudy(studyUid);
            reference << runTool("dcmsend", {"-aet", "QUILLON", "-aec", "ORTHANC", "+sd", "+r", "127.0.0.1", "4242", studyDir});
            if (archiveInstances(studyUid) != n)
                die("dcmsend left the archive incomplete");
        };
        for (int r = 0; r < rounds; ++r) {
            if (r % 2) { oursStore(); dcmsend(); } else { dcmsend(); oursStore(); }
        }
        report("store", ours, reference, "dcmsend");
        std::fflush(stdout);

        // Move; the archive holds the study from the last store round.
        QList<double> oursMove, referenceMove;
        QDir().mkpath(scratch);
        QProcess storescp;
        storescp.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        storescp.start("storescp", {"-aet", "STORESCP", "-od", scratch, "11113"});
        if (!storescp.waitForStarted())
            die("storescp does not start");

        StorageReceiver receiver;
        QList<ImagePtr> received;
        QObject::connect(&receiver, &StorageReceiver::imageReceived, [&](const ImagePtr &image) { received << image; });
        receiver.start("QUILLON", 11112);

        const auto oursMoveRound = [&] {
            received.clear();
            QElapsedTimer t;
            t.start();
            QFuture<MoveResult> move = MoveStudyAsync(archive, studyUid, "QUILLON");
            while (!(move.isFinished() && received.size() == n)) {
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
                if (move.isFinished() && received.size() < n && t.elapsed() > 120000)
                    die("our receiver is missing images");
            }
            move.waitForFinished();
            oursMove << t.nsecsElapsed() / 1e9;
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
        die(e.description());
    }
    return 0;
}
