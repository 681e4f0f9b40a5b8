#pragma once

#include <QDate>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace quillon::dicom {

// Tag numbers of the attributes the program reads and writes.
namespace tags {
constexpr quint32 make(quint16 group, quint16 element) { return (quint32(group) << 16) | element; }
constexpr quint32 SpecificCharacterSet = make(0x0008, 0x0005);
constexpr quint32 SOPClassUID = make(0x0008, 0x0016);
constexpr quint32 SOPInstanceUID = make(0x0008, 0x0018);
constexpr quint32 StudyDate = make(0x0008, 0x0020);
constexpr quint32 StudyTime = make(0x0008, 0x0030);
constexpr quint32 SeriesTime = make(0x0008, 0x0031);
constexpr quint32 ContentTime = make(0x0008, 0x0033);
constexpr quint32 AccessionNumber = make(0x0008, 0x0050);
constexpr quint32 QueryRetrieveLevel = make(0x0008, 0x0052);
constexpr quint32 PatientName = make(0x0010, 0x0010);
constexpr quint32 PatientID = make(0x0010, 0x0020);
constexpr quint32 PatientBirthDate = make(0x0010, 0x0030);
constexpr quint32 PatientSex = make(0x0010, 0x0040);
constexpr quint32 StudyInstanceUID = make(0x0020, 0x000D);
constexpr quint32 SeriesInstanceUID = make(0x0020, 0x000E);
constexpr quint32 StudyComments = make(0x0032, 0x4000);
} // namespace tags

// A flat data set of text values by tag: the identifier of a query and each of its matches.
// Values are Unicode; the toolkit side encodes and decodes the character set.
class DataSet
{
public:
    bool has(quint16 group, quint16 element) const { return m_values.contains(tags::make(group, element)); }
    std::optional<QString> attribute(quint16 group, quint16 element) const;
    QString value(quint16 group, quint16 element) const { return m_values.value(tags::make(group, element)); }
    // Sets (or adds) an element; an empty value is an empty return key in a query.
    void Add(quint16 group, quint16 element, const QString &value) { m_values.insert(tags::make(group, element), value); }
    void remove(quint16 group, quint16 element) { m_values.remove(tags::make(group, element)); }

    QString Name() const { return value(0x0010, 0x0010); }
    QString PatientID() const { return value(0x0010, 0x0020); }
    QString StudyUID() const { return value(0x0020, 0x000D); }
    QString Sex() const { return value(0x0010, 0x0040); }
    // The birth date; invalid when absent or not a DICOM date.
    QDate DateOfBirth() const;

    // All tags in ascending order.
    QList<quint32> tagList() const { return m_values.keys(); }
    bool isEmpty() const { return m_values.isEmpty(); }

private:
    QMap<quint32, QString> m_values;
};

// "YYYYMMDD" to a date; invalid for anything else.
QDate dateFromDicom(const QString &text);

} // namespace quillon::dicom
