#pragma once

// Archives of the transfer tests that behave as real ones may, unlike the test archive:
// DCMTK's dcmqrscp, which sends objects only as they are stored and cannot convert the
// compressed ones for a receiver that takes only uncompressed objects from it, and the slow
// archive (tools/slowarchive), which sends no pending responses and takes its time. Both
// listen on loopback inside the tests' private network and are stopped by their process id.

#include "dicom/dicomimage.h"
#include "dicom/dicomnet.h"
#include "dicom/dicomnode.h"
#include "eventually.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>

namespace quillon::test {

class TestArchiveProcess
{
public:
    ~TestArchiveProcess() { stop(); }

    dicom::DicomNode node(const QString &aet) const
    {
        dicom::DicomNode n;
        n.host = QStringLiteral("127.0.0.1");
        n.port = m_port;
        n.calledAeTitle = aet;
        n.callingAeTitle = QStringLiteral("QUILLON");
        n.timeoutSeconds = 10;
        return n;
    }

    void stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            ::kill(pid_t(m_process.processId()), SIGKILL);
            m_process.waitForFinished(5000);
        }
    }

protected:
    // Starts `program` and waits until it answers a verification as `aet`.
    void launch(const QString &program, const QStringList &args, int port, const QString &aet)
    {
        m_port = port;
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        m_process.start(program, args);
        ASSERT_TRUE(m_process.waitForStarted()) << program.toStdString();
        dicom::DicomNode n = node(aet);
        n.timeoutSeconds = 2;
        ASSERT_EVENTUALLY(dicom::Verify(n) == 0, 10000);
    }

    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
};

// dcmqrscp holding `images`; those at the positions in `compressed` are stored JPEG lossless
// (dcmcjpeg). It moves to QUILLON at 127.0.0.1:11112.
class AsStoredArchive : public TestArchiveProcess
{
public:
    static constexpr const char *kAet = "ASSTORED";

    void start(const QList<dicom::ImagePtr> &images, const QSet<int> &compressed, int port)
    {
        const QString db = m_dir.filePath(QStringLiteral("db"));
        QDir().mkpath(db);
        QStringList files;
        for (int i = 0; i < images.size(); ++i) {
            const QString file = db + QStringLiteral("/%1.dcm").arg(i + 1);
            if (compressed.contains(i)) {
                const QString plain = m_dir.filePath(QStringLiteral("plain.dcm"));
                images[i]->save(plain);
                ASSERT_EQ(QProcess::execute(QStringLiteral("dcmcjpeg"), {plain, file}), 0);
                QFile::remove(plain);
                compressedUids << images[i]->InstanceUID();
            } else {
                images[i]->save(file);
            }
            files << file;
        }
        ASSERT_EQ(QProcess::execute(QStringLiteral("dcmqridx"), QStringList{db} + files), 0);
        const QString config = m_dir.filePath(QStringLiteral("dcmqrscp.cfg"));
        QFile cfg(config);
        ASSERT_TRUE(cfg.open(QIODevice::WriteOnly));
        cfg.write(QStringLiteral("MaxPDUSize = 16384\nMaxAssociations = 16\n"
                                 "HostTable BEGIN\nquillon = (QUILLON, 127.0.0.1, 11112)\nHostTable END\n"
                                 "VendorTable BEGIN\nVendorTable END\n"
                                 "AETable BEGIN\n%1 %2 RW (200, 1024mb) ANY\nAETable END\n")
                      .arg(QLatin1String(kAet), db)
                      .toUtf8());
        cfg.close();
        launch(QStringLiteral("dcmqrscp"), {QStringLiteral("-c"), config, QString::number(port)}, port,
               QLatin1String(kAet));
    }

    dicom::DicomNode node() const { return TestArchiveProcess::node(QLatin1String(kAet)); }

    QStringList compressedUids;
};

// tools/slowarchive: holds `held`, and answers a move by sending `sent` (indices into `held`,
// repeats allowed) `delayMs` apart, without pending responses.
class SlowArchive : public TestArchiveProcess
{
public:
    static constexpr const char *kAet = "SLOWARCHIVE";

    void start(const QList<dicom::ImagePtr> &held, const QList<int> &sent, int delayMs, int port)
    {
        const QString dir = m_dir.filePath(QStringLiteral("held"));
        QDir().mkpath(dir);
        QStringList args{QString::number(port), QStringLiteral("11112"), QString::number(delayMs), dir};
        for (int i = 0; i < held.size(); ++i)
            held[i]->save(dir + QStringLiteral("/%1.dcm").arg(i + 1));
        for (int i : sent)
            args << dir + QStringLiteral("/%1.dcm").arg(i + 1);
        launch(QStringLiteral(QUILLON_TOOLS_DIR "/slowarchive"), args, port, QLatin1String(kAet));
    }

    dicom::DicomNode node() const { return TestArchiveProcess::node(QLatin1String(kAet)); }
};

} // namespace quillon::test
