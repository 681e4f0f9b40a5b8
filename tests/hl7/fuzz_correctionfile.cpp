// libFuzzer target: any bytes as a correction file. The reader must neither crash nor hand out
// a record that is not where it says it is.
#include "hl7/correctionfile.h"
#include "hl7/correctionvalues.h"

#include <cstdint>
#include <cstdlib>

using namespace quillon::hl7;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString text = DecodeCorrectionBytes(bytes);
    const CorrectionFile file = ParseCorrections(text);
    qsizetype previousEnd = 0;
    for (const CorrectionRecord &r : file.records) {
        if (r.start < previousEnd || r.end <= r.start || r.end > text.size()
            || !QStringView(text).mid(r.start).startsWith(u"HL7"))
            std::abort();
        for (const QString &value : r.values) {
            if (value.contains(QStringLiteral("\r\n")))
                std::abort();
            CorrectionDate(value);
        }
        if (r.after <= r.end || r.after > text.size())
            std::abort();
        previousEnd = r.end;
    }
    for (const CorrectionFault &f : file.faults)
        if (f.record < 1 || f.line < 1 || f.start < 0 || f.end < f.start || f.end > text.size()
            || !QStringView(text).mid(f.start).startsWith(u"HL7"))
            std::abort();
    DescribeFaults(file.faults);
    SetAsideText(text, file.faults);
    // The good records alone read as the same records, without a fault.
    const CorrectionFile good = ParseCorrections(RecordsText(text, file.records));
    if (!good.faults.isEmpty() || good.records.size() != file.records.size())
        std::abort();
    for (qsizetype i = 0; i < good.records.size(); ++i)
        if (good.records[i].values != file.records[i].values)
            std::abort();
    return 0;
}
