#pragma once

#include <QDateTime>
#include <QString>
#include <QUrl>

class QObject;

namespace quillon {

// Every message box of the program goes through this service. The real one shows a
// QMessageBox; tests read what the operator would have seen and give the answer.
class MessageService
{
public:
    enum class Icon { None, Information, Question, Critical };
    enum class Buttons { Ok, YesNo };
    enum class Answer { Ok, Yes, No };

    virtual ~MessageService() = default;
    virtual Answer show(const QString &text, const QString &title, Icon icon, Buttons buttons) = 0;
};

class Clock
{
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
};

class SystemClock final : public Clock
{
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};

// Hands a document, mail address or web link to the desktop; never waits for it.
class UrlOpener
{
public:
    virtual ~UrlOpener() = default;
    virtual void open(const QUrl &url) = 0;
};

// The main window's busy/idle display, as the core's operations see it. `window` is the
// window whose mouse pointer follows the state (may be null).
class StatusDisplay
{
public:
    virtual ~StatusDisplay() = default;
    virtual void StateBar(bool working, const QString &stateText, QObject *window) = 0;
};

} // namespace quillon
