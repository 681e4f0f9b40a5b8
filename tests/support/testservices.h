#pragma once

#include "app/appcontext.h"
#include "app/services.h"
#include "log/logs.h"

#include <QDateTime>
#include <QList>
#include <QTemporaryDir>
#include <QUrl>

#include <deque>
#include <memory>
#include <ostream>

// Readable QString values in GoogleTest failure messages.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QByteArray &b, std::ostream *os) { *os << '"' << b.toStdString() << '"'; }
QT_END_NAMESPACE

namespace quillon::test {

// Records every box the operator would see and answers from a queue (default: Ok / Yes).
class RecordingMessages final : public MessageService
{
public:
    struct Box
    {
        QString text;
        QString title;
        Icon icon;
        Buttons buttons;
    };

    Answer show(const QString &text, const QString &title, Icon icon, Buttons buttons) override;
    void answerNext(Answer a) { m_answers.push_back(a); }

    QList<Box> boxes;

private:
    std::deque<Answer> m_answers;
};

class FixedClock final : public Clock
{
public:
    QDateTime now() const override { return time; }
    QDateTime time = QDateTime(QDate(2026, 12, 12), QTime(9, 30, 15));
};

class RecordingUrls final : public UrlOpener
{
public:
    void open(const QUrl &url) override { opened.append(url); }
    QList<QUrl> opened;
};

class RecordingStatus final : public StatusDisplay
{
public:
    struct Call
    {
        bool working;
        QString text;
        QObject *window;
    };
    void StateBar(bool working, const QString &text, QObject *window) override
    {
        calls.append({working, text, window});
    }
    QList<Call> calls;
};

// A throw-away program folder with test services around it: what main() builds, for a test.
class TestApp
{
public:
    TestApp();
    QString dir() const { return tmp.path(); }
    // Copies the built language.mdb beside the "executable".
    void installLabelDatabase() const;
    void writeFile(const QString &name, const QByteArray &bytes) const;
    QByteArray readFile(const QString &name) const;
    bool exists(const QString &name) const;

    QTemporaryDir tmp;
    AppPaths paths;
    RecordingMessages messages;
    FixedClock clock;
    RecordingUrls urls;
    Logs logs;
    RecordingStatus status;
    AppContext ctx;
};

QString testDataPath(const QString &relative);

} // namespace quillon::test
