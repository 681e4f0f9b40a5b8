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
        previousEnd = r.end;
    }
    for (const CorrectionFault &f : file.faults)
        if (f.record < 1 || f.line < 1)
            std::abort();
    DescribeFaults(file.faults);
    return 0;
}
