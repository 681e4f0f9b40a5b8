#pragma once

#include "dicom/dicomimage.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace quillon {
class Logs;
}

namespace quillon::dicom {

// The workstation's storage receiver: accepts C-STORE requests for the own AE title on the
// own port on a thread of its own, and hands each received image to the thread that owns the
// receiver, in arrival order, through imageReceived. What it cannot take (a data set that is
// not an image, one the accept filter refuses) is answered with a refusal status and a line
// in the error log; the sender learns of it, the receiver carries on.
class StorageReceiver : public QObject
{
    Q_OBJECT
public:
    // `logs` (may be null) receives a line for each refused store; it is written on the
    // receiver's owning thread.
    explicit StorageReceiver(Logs *logs = nullptr, QObject *parent = nullptr);
    ~StorageReceiver() override; // stops listening

    // Decides on the receiver's thread whether to take an image: an empty text accepts it,
    // any other text refuses it with that reason. Set before start().
    using AcceptFilter = std::function<QString(const Image &)>;
    void setAcceptFilter(AcceptFilter filter);

    // Opens the port and starts accepting; throws quillon::Error when the port cannot be
    // opened (in use, not allowed). Starting a running receiver restarts it.
    void start(const QString &aeTitle, int port);
    // Stops accepting and closes the port; an association in progress is finished first.
    // Images already received are still delivered. Waits at most two seconds: a sender that
    // stalls an association is left to time out in the background, and nothing it sends
    // afterwards is delivered. Does nothing when not listening.
    void stop();
    bool isListening() const;
    int port() const;

signals:
    void imageReceived(quillon::dicom::ImagePtr image);
    // A store that was answered with a refusal: the reason, as logged.
    void storeRefused(const QString &reason);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace quillon::dicom
