#include "dicom/dicomreferences.h"

#include "dicom/imageaccess_p.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcsequen.h>

#include <QHash>
#include <QSet>

namespace quillon::dicom {

namespace {

struct Index
{
    QHash<QString, const UidChange *> byInstance;
    // Old series and study UIDs with every new UID they were given.
    QHash<QString, QSet<QString>> newSeries, newStudy;
};

class Mapper
{
public:
    explicit Mapper(const Index &index) : m_index(index) {}
    int changed = 0;

    // The changes of the instances `item` refers to, at any depth.
    QList<const UidChange *> mapItem(DcmItem &item, bool topLevel)
    {
        QList<const UidChange *> found;
        QList<DcmElement *> containers; // series or study UIDs, settled once the item is walked
        for (unsigned long i = 0; i < item.card(); ++i) {
            DcmElement *element = item.getElement(i);
            if (!element)
                continue;
            if (element->ident() == EVR_SQ) {
                auto *sequence = static_cast<DcmSequenceOfItems *>(element);
                for (unsigned long j = 0; j < sequence->card(); ++j)
                    if (DcmItem *child = sequence->getItem(j))
                        found += mapItem(*child, false);
                continue;
            }
            // The object's own UIDs are already new.
            if (topLevel || element->ident() != EVR_UI)
                continue;
            OFString value;
            if (element->getOFString(value, 0).bad())
                continue;
            const QString uid = QString::fromLatin1(value.c_str()).trimmed();
            if (const UidChange *change = m_index.byInstance.value(uid)) {
                put(*element, change->newInstance);
                found << change;
            } else if (m_index.newSeries.contains(uid) || m_index.newStudy.contains(uid)) {
                containers << element;
            }
        }
        for (DcmElement *element : containers) {
            OFString value;
            element->getOFString(value, 0);
            const QString uid = QString::fromLatin1(value.c_str()).trimmed();
            const bool series = m_index.newSeries.contains(uid);
            QString to;
            for (const UidChange *change : found)
                if ((series ? change->oldSeries : change->oldStudy) == uid) {
                    to = series ? change->newSeries : change->newStudy;
                    break;
                }
            if (to.isEmpty() && found.isEmpty()) {
                const QSet<QString> &candidates = series ? m_index.newSeries[uid] : m_index.newStudy[uid];
                if (candidates.size() == 1)
                    to = *candidates.begin();
            }
            if (!to.isEmpty())
                put(*element, to);
        }
        return found;
    }

private:
    void put(DcmElement &element, const QString &uid)
    {
        if (element.putString(uid.toLatin1().constData()).good())
            ++changed;
    }

    const Index &m_index;
};

} // namespace

int MapReferences(Image &image, const QList<UidChange> &changes)
{
    Index index;
    for (const UidChange &c : changes) {
        index.byInstance.insert(c.oldInstance, &c);
        index.newSeries[c.oldSeries].insert(c.newSeries);
        index.newStudy[c.oldStudy].insert(c.newStudy);
    }
    Mapper mapper(index);
    detail::ImageAccess::withDataSet(image, [&mapper](DcmDataset &dataSet) { mapper.mapItem(dataSet, true); });
    return mapper.changed;
}

} // namespace quillon::dicom
