#pragma once

// What the send tests share: the archive's REST interface for checking what it holds, the
// settings that point the default node at it, and reading the send record.

#include "testservices.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QStringList>
#include <gtest/gtest.h>

namespace quillon::test {

// GET (or POST with a body) on the archive's REST interface.
inline QJsonDocument archiveRest(const QString &path, int httpPort = 8042, const QByteArray &postBody = {})
{
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(httpPort) + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("text/plain"));
    QNetworkReply *reply = postBody.isNull() ? manager.get(request) : manager.post(request, postBody);
    QSignalSpy done(reply, &QNetworkReply::finished);
    EXPECT_TRUE(reply->isFinished() || done.wait(10000)) << "no answer to " << path.toStdString();
    const QJsonDocument doc = QJsonDocument::fromJson(reply->readAll());
    reply->deleteLater();
    return doc;
}

// The archive's id of the study with this UID, or empty.
inline QString archiveStudyId(const QString &studyUid, int httpPort = 8042)
{
    for (const auto &entry : archiveRest(QStringLiteral("/tools/lookup"), httpPort, studyUid.toLatin1()).array())
        if (entry.toObject().value(QStringLiteral("Type")).toString() == QLatin1String("Study"))
            return entry.toObject().value(QStringLiteral("ID")).toString();
    return {};
}

// Every tag of every stored instance of a study, sequences included, keyed "gggg,eeee" as the
// archive writes them (lower-case hex).
inline QList<QJsonObject> archiveInstanceTags(const QString &studyUid, int httpPort = 8042)
{
    QList<QJsonObject> list;
    const QString id = archiveStudyId(studyUid, httpPort);
    if (id.isEmpty())
        return list;
    for (const auto &instance : archiveRest(QStringLiteral("/studies/%1/instances").arg(id), httpPort).array()) {
        const QString iid = instance.toObject().value(QStringLiteral("ID")).toString();
        list << archiveRest(QStringLiteral("/instances/%1/tags?short").arg(iid), httpPort).object();
    }
    return list;
}

// The stored instances of a study, each as the values of the tags a send writes, by name.
// (Read by number: the archive names a retired tag such as Study Comments its own way.)
inline QList<QJsonObject> archiveInstances(const QString &studyUid, int httpPort = 8042)
{
    static const std::pair<const char *, const char *> kTags[] = {
        {"PatientName", "0010,0010"},      {"PatientID", "0010,0020"},         {"PatientBirthDate", "0010,0030"},
        {"PatientSex", "0010,0040"},       {"StudyComments", "0032,4000"},     {"AccessionNumber", "0008,0050"},
        {"StudyInstanceUID", "0020,000d"}, {"SeriesInstanceUID", "0020,000e"}, {"SOPInstanceUID", "0008,0018"},
    };
    QList<QJsonObject> list;
    for (const QJsonObject &tags : archiveInstanceTags(studyUid, httpPort)) {
        QJsonObject byName;
        for (const auto &[name, tag] : kTags)
            byName.insert(QLatin1String(name), tags.value(QLatin1String(tag)));
        list << byName;
    }
    return list;
}

inline QStringList values(const QList<QJsonObject> &instances, const char *tag)
{
    QStringList v;
    for (const QJsonObject &o : instances)
        v << o.value(QLatin1String(tag)).toString();
    return v;
}

// Settings.ini whose default node is the archive at `port`.
inline void writeArchiveSettings(const TestApp &app, int port = 4242, const QString &aet = QStringLiteral("ORTHANC"))
{
    app.writeFile(QStringLiteral("Settings.ini"),
                  QStringLiteral("[Settings]\r\ncboLanguage=English\r\ntxtAlias=ARCHIVE\r\ntxtNode=127.0.0.1\r\n"
                                 "txtPort=%1\r\ntxtAET=%2\r\ntxtAETMe=QUILLON\r\ntxtPortMe=11112\r\n"
                                 "txtSQLIP=127.0.0.1\r\n")
                      .arg(port)
                      .arg(aet)
                      .toUtf8());
}

// The lines of Log/Sent.txt that start with `kind` after the time stamp.
inline QStringList sentRecord(const TestApp &app, const QString &kind)
{
    QStringList lines;
    if (!app.exists(QStringLiteral("Log/Sent.txt")))
        return lines;
    for (const QString &line :
         QString::fromUtf8(app.readFile(QStringLiteral("Log/Sent.txt"))).split(QStringLiteral("\r\n")))
        if (line.section(QLatin1Char('\t'), 1, 1) == kind)
            lines << line;
    return lines;
}

} // namespace quillon::test
