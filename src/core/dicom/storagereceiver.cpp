#include "dicom/storagereceiver.h"

#include "app/error.h"
#include "dicom/imageaccess_p.h"
#include "dicom/toolkit.h"
#include "log/logs.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/diutil.h>
#include <dcmtk/dcmnet/scp.h>

#include <QTcpSocket>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

namespace quillon::dicom {

namespace {

OFList<OFString> acceptedSyntaxes()
{
    // Our preference first; compressed images are taken as they come and decoded on display.
    static const char *const syntaxes[] = {
        UID_LittleEndianExplicitTransferSyntax, UID_LittleEndianImplicitTransferSyntax,
        UID_BigEndianExplicitTransferSyntax, UID_DeflatedExplicitVRLittleEndianTransferSyntax,
        UID_JPEGProcess14SV1TransferSyntax, UID_JPEGProcess14TransferSyntax, UID_JPEGProcess1TransferSyntax,
        UID_JPEGProcess2_4TransferSyntax, UID_RLELosslessTransferSyntax, UID_JPEGLSLosslessTransferSyntax,
        UID_JPEGLSLossyTransferSyntax, UID_JPEG2000LosslessOnlyTransferSyntax, UID_JPEG2000TransferSyntax,
    };
    OFList<OFString> list;
    for (const char *s : syntaxes)
        list.push_back(s);
    return list;
}

// Where the receiver thread posts its results. The receiver detaches itself when it goes, so
// a thread that outlives it (a peer stalling an association) posts nowhere.
class Sink
{
public:
    Sink(StorageReceiver *owner, Logs *logs) : m_owner(owner), m_logs(logs) {}

    void detach()
    {
        std::lock_guard lock(m_mutex);
        m_owner = nullptr;
    }

    void deliver(const ImagePtr &image)
    {
        std::lock_guard lock(m_mutex);
        if (!m_owner)
            return;
        StorageReceiver *owner = m_owner;
        QMetaObject::invokeMethod(owner, [owner, image] { emit owner->imageReceived(image); }, Qt::QueuedConnection);
    }

    void refuse(const QString &reason)
    {
        std::lock_guard lock(m_mutex);
        if (!m_owner)
            return;
        StorageReceiver *owner = m_owner;
        Logs *logs = m_logs;
        QMetaObject::invokeMethod(
            owner,
            [owner, logs, reason] {
                if (logs)
                    logs->LogError(reason, -1);
                emit owner->storeRefused(reason);
            },
            Qt::QueuedConnection);
    }

private:
    std::mutex m_mutex;
    StorageReceiver *m_owner;
    Logs *m_logs;
};

class ReceiverScp final : public DcmSCP
{
public:
    explicit ReceiverScp(std::shared_ptr<Sink> sink) : m_sink(std::move(sink)) {}

    std::atomic<bool> stopRequested{false};
    StorageReceiver::AcceptFilter filter;

protected:
    OFBool stopAfterConnectionTimeout() override { return stopRequested.load(); }
    OFBool stopAfterCurrentAssociation() override { return stopRequested.load(); }

    OFCondition handleIncomingCommand(T_DIMSE_Message *message, const DcmPresentationContextInfo &info) override
    {
        if (message->CommandField != DIMSE_C_STORE_RQ)
            return DcmSCP::handleIncomingCommand(message, info);
        return handleStore(message->msg.CStoreRQ, info.presentationContextID);
    }

private:
    std::shared_ptr<Sink> m_sink;

    void deliver(const ImagePtr &image) { m_sink->deliver(image); }
    void refuse(const QString &reason) { m_sink->refuse(reason); }

    QString peer() const
    {
        return QString::fromLatin1(getPeerAETitle().c_str()) + QStringLiteral(" (") +
               QString::fromLatin1(getPeerIP().c_str()) + QLatin1Char(')');
    }

    OFCondition handleStore(T_DIMSE_C_StoreRQ &request, T_ASC_PresentationContextID presID)
    {
        DcmDataset *received = nullptr;
        const OFCondition cond = receiveSTORERequest(request, presID, received);
        std::unique_ptr<DcmDataset> dataSet(received);
        const QString what = QStringLiteral("Receiving image %1 from %2")
                                 .arg(QString::fromLatin1(request.AffectedSOPInstanceUID), peer());
        if (cond.bad()) {
            refuse(what + QStringLiteral(" failed: ") + QString::fromLatin1(cond.text()));
            // When the association is still alive the sender deserves an answer.
            const OFCondition answered = sendSTOREResponse(presID, request, STATUS_STORE_Error_CannotUnderstand);
            return answered.good() ? EC_Normal : cond;
        }

        Uint16 status = STATUS_Success;
        QString reason;
        ImagePtr image;
        const char *instance = nullptr;
        dataSet->findAndGetString(DCM_SOPInstanceUID, instance);
        if (!instance || strcmp(instance, request.AffectedSOPInstanceUID) != 0) {
            status = STATUS_STORE_Error_DataSetDoesNotMatchSOPClass;
            reason = QStringLiteral("the data set's SOP Instance UID differs from the request's");
        } else {
            try {
                image = detail::ImageAccess::adopt(std::move(dataSet), QStringLiteral("the received data set"));
                if (filter) {
                    reason = filter(*image);
                    if (!reason.isEmpty())
                        status = STATUS_STORE_Refused_NotAuthorized;
                }
            } catch (const Error &e) {
                status = STATUS_STORE_Error_CannotUnderstand;
                reason = e.description();
            } catch (const std::exception &e) {
                status = STATUS_STORE_Refused_OutOfResources;
                reason = QString::fromLocal8Bit(e.what());
            }
        }
        if (status != STATUS_Success) {
            refuse(what + QStringLiteral(" refused with status 0x") +
                   QStringLiteral("%1").arg(status, 4, 16, QLatin1Char('0')) + QStringLiteral(": ") + reason);
            return sendSTOREResponse(presID, request, status);
        }
        // Hand the image over before answering: once the sender has its success, the image
        // is already on its way to the window.
        deliver(image);
        return sendSTOREResponse(presID, request, STATUS_Success);
    }
};

} // namespace

struct StorageReceiver::Impl
{
    Logs *logs = nullptr;
    AcceptFilter filter;
    std::shared_ptr<Sink> sink;
    std::unique_ptr<ReceiverScp> scp;
    std::thread thread;
    std::future<void> finished;
    int port = 0;
};

StorageReceiver::StorageReceiver(Logs *logs, QObject *parent)
    : QObject(parent), m_impl(std::make_unique<Impl>())
{
    m_impl->logs = logs;
    qRegisterMetaType<quillon::dicom::ImagePtr>();
}

StorageReceiver::~StorageReceiver()
{
    stop();
}

void StorageReceiver::setAcceptFilter(AcceptFilter filter)
{
    m_impl->filter = std::move(filter);
}

bool StorageReceiver::isListening() const
{
    return m_impl->scp != nullptr;
}

int StorageReceiver::port() const
{
    return m_impl->port;
}

void StorageReceiver::start(const QString &aeTitle, int port)
{
    stop();
    ensureToolkitReady();
    if (port <= 0 || port > 65535)
        throw Error(-1, QStringLiteral("Cannot receive images on port %1: not a port number").arg(port));

    m_impl->sink = std::make_shared<Sink>(this, m_impl->logs);
    auto scp = std::make_unique<ReceiverScp>(m_impl->sink);
    scp->setAETitle(aeTitle.toLatin1().constData());
    scp->setPort(Uint16(port));
    scp->setMaxReceivePDULength(ASC_MAXIMUMPDUSIZE);
    scp->setConnectionBlockingMode(DUL_NOBLOCK);
    scp->setConnectionTimeout(1);
    scp->setACSETimeout(30);
    scp->setDIMSEBlockingMode(DIMSE_NONBLOCKING);
    scp->setDIMSETimeout(60);
    scp->setHostLookupEnabled(OFFalse);
    const OFList<OFString> syntaxes = acceptedSyntaxes();
    scp->addPresentationContext(UID_VerificationSOPClass, syntaxes);
    for (int i = 0; i < numberOfDcmAllStorageSOPClassUIDs; ++i)
        scp->addPresentationContext(dcmAllStorageSOPClassUIDs[i], syntaxes);

    scp->filter = m_impl->filter;
    const OFCondition opened = scp->openListenPort();
    if (opened.bad())
        throw Error(-1, QStringLiteral("Cannot receive images as %1 on port %2: %3")
                            .arg(aeTitle)
                            .arg(port)
                            .arg(QString::fromLatin1(opened.text())));
    ReceiverScp *raw = scp.get();
    m_impl->scp = std::move(scp);
    m_impl->port = port;
    std::promise<void> done;
    m_impl->finished = done.get_future();
    m_impl->thread = std::thread([raw, done = std::move(done)]() mutable {
        raw->acceptAssociations();
        done.set_value();
    });
}

void StorageReceiver::stop()
{
    if (!m_impl->scp)
        return;
    m_impl->scp->stopRequested = true;
    // Wake the accept loop at once instead of after its next one-second poll.
    {
        QTcpSocket wake;
        wake.connectToHost(QStringLiteral("127.0.0.1"), quint16(m_impl->port));
        if (wake.waitForConnected(200))
            wake.abort();
    }
    // An idle receiver ends at once. One held up by a stalled sender is left to end by itself
    // (at the latest when its network timeouts expire) so that the caller, the user
    // interface, never waits on a peer; until then its port stays taken.
    if (m_impl->finished.wait_for(std::chrono::seconds(2)) == std::future_status::ready) {
        m_impl->thread.join();
        m_impl->scp.reset();
    } else {
        m_impl->sink->detach();
        std::thread([thread = std::move(m_impl->thread), scp = std::move(m_impl->scp)]() mutable {
            thread.join();
            scp.reset();
        }).detach();
    }
    m_impl->sink->detach();
    m_impl->sink.reset();
    m_impl->port = 0;
}

} // namespace quillon::dicom
