#include "dicom/storagereceiver.h"

#include "app/error.h"
#include "dicom/commitment_p.h"
#include "dicom/imageaccess_p.h"
#include "dicom/toolkit.h"
#include "log/logs.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/diutil.h>
#include <dcmtk/dcmnet/scp.h>

#include <QHash>
#include <QSet>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace quillon::dicom {

namespace {

OFList<OFString> acceptedSyntaxes()
{
    // Our preference first, then every compressed syntax the registered decoders read. Nothing
    // else is offered, so an archive sends those images in a syntax we can show.
    static const char *const syntaxes[] = {
        UID_LittleEndianExplicitTransferSyntax, UID_LittleEndianImplicitTransferSyntax,
        UID_BigEndianExplicitTransferSyntax,    UID_DeflatedExplicitVRLittleEndianTransferSyntax,
        UID_JPEGProcess14SV1TransferSyntax,     UID_JPEGProcess14TransferSyntax,
        UID_JPEGProcess1TransferSyntax,         UID_JPEGProcess2_4TransferSyntax,
        UID_RLELosslessTransferSyntax,          UID_JPEGLSLosslessTransferSyntax,
        UID_JPEGLSLossyTransferSyntax,
    };
    OFList<OFString> list;
    for (const char *s : syntaxes)
        list.push_back(s);
    return list;
}

QString statusHex(Uint16 status) { return QStringLiteral("0x%1").arg(status, 4, 16, QLatin1Char('0')); }

// Where the receiver thread posts its results. stop() detaches it; from then on nothing is
// delivered, and the stores that would have been are refused.
class Sink
{
public:
    Sink(StorageReceiver *owner, Logs *logs) : m_owner(owner), m_logs(logs) {}

    void detach()
    {
        std::lock_guard lock(m_mutex);
        m_owner = nullptr;
    }

    // False when the receiver no longer takes images: the store must then be refused.
    bool deliver(const ImagePtr &image)
    {
        std::lock_guard lock(m_mutex);
        if (!m_owner)
            return false;
        StorageReceiver *owner = m_owner;
        QMetaObject::invokeMethod(
            owner, [owner, image] { emit owner->imageReceived(image); }, Qt::QueuedConnection);
        return true;
    }

    bool report(const CommitmentReport &report)
    {
        std::lock_guard lock(m_mutex);
        if (!m_owner)
            return false;
        StorageReceiver *owner = m_owner;
        QMetaObject::invokeMethod(
            owner, [owner, report] { emit owner->commitmentReported(report); }, Qt::QueuedConnection);
        return true;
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

// The commitment transactions awaited, each with the AE title of the node asked; shared by the
// owner, which adds to it, and the receiver thread, which checks and takes from it.
class AwaitedCommitments
{
public:
    void add(const QString &transactionUid, const QString &nodeAeTitle)
    {
        std::lock_guard lock(m_mutex);
        m_nodes.insert(transactionUid.trimmed(), nodeAeTitle.trimmed().toUpper());
    }

    // Empty and the transaction taken when `reporter` may report it; otherwise why not.
    QString take(const QString &transactionUid, const QString &reporter)
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_nodes.constFind(transactionUid);
        if (found == m_nodes.cend())
            return QStringLiteral("no commitment is awaited for transaction %1").arg(transactionUid);
        if (found.value() != reporter.trimmed().toUpper())
            return QStringLiteral("transaction %1 was requested of %2, not of the reporting node")
                .arg(transactionUid, found.value());
        m_nodes.erase(found);
        return {};
    }

private:
    std::mutex m_mutex;
    QHash<QString, QString> m_nodes;
};

struct DataSetTooLarge
{
    unsigned long bytes;
};

const OFConditionConst kAssociationEnded(OFM_dcmnet, 0x3F0, OF_error, "association ended by the receiver");

class ReceiverScp final : public DcmSCP
{
public:
    ReceiverScp(std::shared_ptr<Sink> sink, std::shared_ptr<AwaitedCommitments> awaited,
                std::shared_ptr<std::atomic<quint64>> activity)
        : m_sink(std::move(sink)), m_awaited(std::move(awaited)), m_activity(std::move(activity))
    {
    }

    std::atomic<bool> stopRequested{false};
    StorageReceiver::AcceptFilter filter;
    QSet<QString> callers;
    quint64 maxDataSetSize = StorageReceiver::kDefaultMaxDataSetSize;
    OFList<OFString> syntaxes;

protected:
    // A profile holds at most 128 presentation contexts, far fewer than there are storage SOP
    // classes, and DCMTK drops the rest without a word (ultrasound and angiography among them).
    // A request proposes at most 128, so each association gets a profile of exactly the classes
    // it proposes that we take; profiles are kept per set of classes and reused.
    void notifyAssociationRequest(const T_ASC_Parameters &params, DcmSCPActionType &desiredAction) override
    {
        DcmSCP::notifyAssociationRequest(params, desiredAction);
        auto *request = const_cast<T_ASC_Parameters *>(&params);
        std::set<std::string> proposed;
        for (int i = 0; i < ASC_countPresentationContexts(request); ++i) {
            T_ASC_PresentationContext context;
            if (ASC_getPresentationContext(request, i, &context).good())
                proposed.insert(context.abstractSyntax);
        }
        std::string key;
        for (const std::string &uid : proposed)
            key += uid + ';';
        auto found = m_profiles.find(key);
        if (found == m_profiles.end()) {
            const OFString name = ("REQUEST" + std::to_string(m_profiles.size() + 1)).c_str();
            DcmSCPConfig &config = getConfig();
            config.addPresentationContext(UID_VerificationSOPClass, syntaxes, ASC_SC_ROLE_DEFAULT, name);
            // The archive's Storage Commitment reports come in the role of the commitment's provider.
            if (proposed.count(UID_StorageCommitmentPushModelSOPClass))
                config.addPresentationContext(UID_StorageCommitmentPushModelSOPClass, syntaxes, ASC_SC_ROLE_SCP, name);
            for (int i = 0; i < numberOfDcmAllStorageSOPClassUIDs; ++i)
                if (proposed.count(dcmAllStorageSOPClassUIDs[i]))
                    config.addPresentationContext(dcmAllStorageSOPClassUIDs[i], syntaxes, ASC_SC_ROLE_DEFAULT, name);
            found = m_profiles.emplace(key, name).first;
        }
        if (getConfig().setAndCheckAssociationProfile(found->second).bad())
            getConfig().setAndCheckAssociationProfile("DEFAULT");
    }

    OFBool stopAfterConnectionTimeout() override { return stopRequested.load(); }
    OFBool stopAfterCurrentAssociation() override { return stopRequested.load(); }

    OFBool checkCallingAETitleAccepted(const OFString &callingAE) override
    {
        const QString caller = QString::fromLatin1(callingAE.c_str()).trimmed();
        if (callers.isEmpty() || callers.contains(caller.toUpper()))
            return OFTrue;
        refuse(QStringLiteral("Association from %1 at %2 rejected: calling AE title not known")
                   .arg(caller, QString::fromLatin1(getPeerIP().c_str())));
        return OFFalse;
    }

    void notifyRECEIVEProgress(const unsigned long byteCount) override
    {
        ++*m_activity;
        // The only way out of the toolkit's receive loop; caught in handleIncomingCommand.
        if (byteCount > maxDataSetSize)
            throw DataSetTooLarge{byteCount};
    }

    OFCondition handleIncomingCommand(T_DIMSE_Message *message, const DcmPresentationContextInfo &info) override
    {
        // Nothing thrown here may end the receiver: the association is aborted instead.
        try {
            switch (message->CommandField) {
            case DIMSE_C_STORE_RQ:
                return handleStore(message->msg.CStoreRQ, info.presentationContextID);
            case DIMSE_N_EVENT_REPORT_RQ: {
                DcmDataset *received = nullptr;
                Uint16 eventType = 0;
                // Answered with the status checkEVENTREPORTRequest gives.
                const OFCondition cond = handleEVENTREPORTRequest(message->msg.NEventReportRQ,
                                                                  info.presentationContextID, received, eventType);
                delete received;
                return cond;
            }
            default:
                return DcmSCP::handleIncomingCommand(message, info);
            }
        } catch (const DataSetTooLarge &e) {
            refuse(QStringLiteral("Data set from %1 refused: larger than %2 bytes (%3 received); association aborted")
                       .arg(peer())
                       .arg(maxDataSetSize)
                       .arg(e.bytes));
        } catch (const std::exception &e) {
            refuse(QStringLiteral("Receiving from %1 failed: %2; association aborted")
                       .arg(peer(), QString::fromLocal8Bit(e.what())));
        } catch (...) {
            refuse(QStringLiteral("Receiving from %1 failed; association aborted").arg(peer()));
        }
        return kAssociationEnded;
    }

    Uint16 checkEVENTREPORTRequest(T_DIMSE_N_EventReportRQ &request, DcmDataset *dataSet) override
    {
        const QString what = QStringLiteral("Storage commitment report from %1").arg(peer());
        if (strcmp(request.AffectedSOPClassUID, UID_StorageCommitmentPushModelSOPClass) != 0) {
            refuse(what + QStringLiteral(" refused: SOP class ") + QString::fromLatin1(request.AffectedSOPClassUID));
            return STATUS_N_NoSuchSOPClass;
        }
        if (request.EventTypeID != 1 && request.EventTypeID != 2) {
            refuse(what + QStringLiteral(" refused: event type %1").arg(request.EventTypeID));
            return STATUS_N_NoSuchEventType;
        }
        CommitmentReport report;
        QString reason;
        if (!dataSet || !detail::ParseCommitmentReport(*dataSet, report, &reason)) {
            refuse(what + QStringLiteral(" refused: ") + (dataSet ? reason : QStringLiteral("no data set")));
            return STATUS_N_InvalidArgumentValue;
        }
        report.reportingAeTitle = QString::fromLatin1(getPeerAETitle().c_str()).trimmed();
        const QString notAwaited = m_awaited->take(report.transactionUid, report.reportingAeTitle);
        if (!notAwaited.isEmpty()) {
            refuse(what + QStringLiteral(" refused: ") + notAwaited);
            return STATUS_N_ProcessingFailure;
        }
        // Not taken after stop(): the archive keeps the report and may send it again.
        if (m_sink->report(report))
            return STATUS_N_Success;
        m_awaited->add(report.transactionUid, report.reportingAeTitle); // still awaited
        return STATUS_N_ProcessingFailure;
    }

private:
    std::shared_ptr<Sink> m_sink;
    std::shared_ptr<AwaitedCommitments> m_awaited;
    std::shared_ptr<std::atomic<quint64>> m_activity;
    std::map<std::string, OFString> m_profiles; // proposed classes -> profile name

    void refuse(const QString &reason) { m_sink->refuse(reason); }

    QString peer() const
    {
        return QString::fromLatin1(getPeerAETitle().c_str()) + QStringLiteral(" (")
               + QString::fromLatin1(getPeerIP().c_str()) + QLatin1Char(')');
    }

    OFCondition handleStore(T_DIMSE_C_StoreRQ &request, T_ASC_PresentationContextID presID)
    {
        ++*m_activity;
        // Ours from the start, so that nothing is left behind when a receive is cut short.
        auto dataSet = std::make_unique<DcmDataset>();
        DcmDataset *received = dataSet.get();
        const OFCondition cond = receiveSTORERequest(request, presID, received);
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
            } catch (const std::bad_alloc &) {
                status = STATUS_STORE_Refused_OutOfResources;
                reason = QStringLiteral("out of memory");
            }
        }
        // Hand the image over before answering: once the sender has its success, the image
        // is already on its way to the window. A receiver that has stopped takes nothing.
        bool stopped = false;
        if (status == STATUS_Success && !m_sink->deliver(image)) {
            status = STATUS_STORE_Refused_OutOfResources;
            stopped = true;
        }
        if (status == STATUS_Success)
            return sendSTOREResponse(presID, request, STATUS_Success);
        if (!stopped)
            refuse(what + QStringLiteral(" refused with status ") + statusHex(status) + QStringLiteral(": ") + reason);
        const OFCondition answered = sendSTOREResponse(presID, request, status);
        // A sender that goes on after the receiver stopped is cut off, so that the port comes
        // free instead of refusing the rest of its study one by one.
        return stopped || answered.bad() ? kAssociationEnded : EC_Normal;
    }
};

// Makes the accept loop look up at once instead of after its next one-second poll. A port
// that does not answer at once is left to that poll.
void wake(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, 20);
    }
    ::close(fd);
}

} // namespace

namespace {

// Receivers stopped while a peer still held them, ending in the background.
std::mutex g_lingerMutex;
std::condition_variable g_lingerEnded;
int g_lingering = 0;

} // namespace

struct StorageReceiver::Impl
{
    Logs *logs = nullptr;
    AcceptFilter filter;
    QSet<QString> callers;
    quint64 maxDataSetSize = kDefaultMaxDataSetSize;
    std::shared_ptr<Sink> sink;
    std::shared_ptr<AwaitedCommitments> awaited = std::make_shared<AwaitedCommitments>();
    std::shared_ptr<std::atomic<quint64>> activity = std::make_shared<std::atomic<quint64>>(0);
    std::unique_ptr<ReceiverScp> scp;
    std::thread thread;
    std::future<void> finished;
    int port = 0;
};

StorageReceiver::StorageReceiver(Logs *logs, QObject *parent) : QObject(parent), m_impl(std::make_unique<Impl>())
{
    m_impl->logs = logs;
    qRegisterMetaType<quillon::dicom::ImagePtr>();
    qRegisterMetaType<quillon::dicom::CommitmentReport>();
}

StorageReceiver::~StorageReceiver() { stop(); }

void StorageReceiver::setAcceptFilter(AcceptFilter filter) { m_impl->filter = std::move(filter); }

void StorageReceiver::setAllowedCallers(const QStringList &aeTitles)
{
    m_impl->callers.clear();
    for (const QString &ae : aeTitles)
        if (!ae.trimmed().isEmpty())
            m_impl->callers.insert(ae.trimmed().toUpper());
}

void StorageReceiver::setMaxDataSetSize(quint64 bytes) { m_impl->maxDataSetSize = bytes; }

void StorageReceiver::expectCommitment(const QString &transactionUid, const QString &nodeAeTitle)
{
    m_impl->awaited->add(transactionUid, nodeAeTitle);
}

bool StorageReceiver::isListening() const { return m_impl->scp != nullptr; }

int StorageReceiver::port() const { return m_impl->port; }

std::function<quint64()> StorageReceiver::activityProbe() const
{
    return [activity = m_impl->activity] { return activity->load(); };
}

void StorageReceiver::start(const QString &aeTitle, int port)
{
    stop();
    ensureToolkitReady();
    if (port <= 0 || port > 65535)
        throw Error(-1, QStringLiteral("Cannot receive images on port %1: not a port number").arg(port));

    m_impl->sink = std::make_shared<Sink>(this, m_impl->logs);
    auto scp = std::make_unique<ReceiverScp>(m_impl->sink, m_impl->awaited, m_impl->activity);
    scp->setAETitle(aeTitle.toLatin1().constData());
    scp->setPort(Uint16(port));
    scp->setMaxReceivePDULength(ASC_MAXIMUMPDUSIZE);
    scp->setConnectionBlockingMode(DUL_NOBLOCK);
    scp->setConnectionTimeout(1);
    scp->setACSETimeout(30);
    scp->setDIMSEBlockingMode(DIMSE_NONBLOCKING);
    scp->setDIMSETimeout(60);
    scp->setHostLookupEnabled(OFFalse);
    scp->setProgressNotificationMode(OFTrue);
    // The default profile only answers a request before it is looked at; each association gets
    // a profile of its own (notifyAssociationRequest).
    scp->syntaxes = acceptedSyntaxes();
    scp->addPresentationContext(UID_VerificationSOPClass, scp->syntaxes);

    scp->filter = m_impl->filter;
    scp->callers = m_impl->callers;
    scp->maxDataSetSize = m_impl->maxDataSetSize;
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
    std::shared_ptr<Sink> sink = m_impl->sink;
    m_impl->thread = std::thread([raw, sink, done = std::move(done)]() mutable {
        try {
            raw->acceptAssociations();
        } catch (...) {
            // Whatever escaped the association handling ends receiving, not the program.
            sink->refuse(QStringLiteral("The storage receiver stopped after an unexpected failure"));
        }
        done.set_value();
    });
}

bool StorageReceiver::waitForStopped(int msecs)
{
    std::unique_lock lock(g_lingerMutex);
    return g_lingerEnded.wait_for(lock, std::chrono::milliseconds(msecs), [] { return g_lingering == 0; });
}

void StorageReceiver::stop()
{
    if (!m_impl->scp)
        return;
    // First, so that no store is acknowledged from here on.
    m_impl->sink->detach();
    m_impl->scp->stopRequested = true;
    wake(m_impl->port);
    // An idle receiver ends within moments of the wake, and so does one whose peer goes on
    // sending (its next store is refused and cut off): then the port is free when this
    // returns. One held by a silent peer ends by itself when the message timeout runs out,
    // without the caller, the user interface, waiting for it.
    if (m_impl->finished.wait_for(std::chrono::milliseconds(40)) == std::future_status::ready) {
        m_impl->thread.join();
        m_impl->scp.reset();
    } else {
        {
            const std::lock_guard lock(g_lingerMutex);
            ++g_lingering;
        }
        std::thread([thread = std::move(m_impl->thread), scp = std::move(m_impl->scp)]() mutable {
            thread.join();
            scp.reset();
            const std::lock_guard lock(g_lingerMutex);
            --g_lingering;
            g_lingerEnded.notify_all();
        }).detach();
    }
    m_impl->sink.reset();
    m_impl->port = 0;
}

} // namespace quillon::dicom
