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

#include <QPointer>
#include <QTcpSocket>

#include <atomic>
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

class ReceiverScp final : public DcmSCP
{
public:
    std::atomic<bool> stopRequested{false};
    std::function<void(ImagePtr)> deliver;
    std::function<void(QString)> refuse;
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
            refuse(QStringLiteral("%1 failed: %2").arg(what, QString::fromLatin1(cond.text())));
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
            refuse(QStringLiteral("%1 refused with status 0x%2: %3")
                       .arg(what)
                       .arg(status, 4, 16, QLatin1Char('0'))
                       .arg(reason));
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
    std::unique_ptr<ReceiverScp> scp;
    std::thread thread;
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

    auto scp = std::make_unique<ReceiverScp>();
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

    QPointer<StorageReceiver> self(this);
    scp->filter = m_impl->filter;
    scp->deliver = [self](ImagePtr image) {
        QMetaObject::invokeMethod(
            self.data(), [self, image] { if (self) emit self->imageReceived(image); }, Qt::QueuedConnection);
    };
    Logs *logs = m_impl->logs;
    scp->refuse = [self, logs](QString reason) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, logs, reason] {
                if (!self)
                    return;
                if (logs)
                    logs->LogError(reason, -1);
                emit self->storeRefused(reason);
            },
            Qt::QueuedConnection);
    };

    const OFCondition opened = scp->openListenPort();
    if (opened.bad())
        throw Error(-1, QStringLiteral("Cannot receive images as %1 on port %2: %3")
                            .arg(aeTitle)
                            .arg(port)
                            .arg(QString::fromLatin1(opened.text())));
    ReceiverScp *raw = scp.get();
    m_impl->scp = std::move(scp);
    m_impl->port = port;
    m_impl->thread = std::thread([raw] { raw->acceptAssociations(); });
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
    if (m_impl->thread.joinable())
        m_impl->thread.join();
    m_impl->scp.reset();
    m_impl->port = 0;
}

} // namespace quillon::dicom
