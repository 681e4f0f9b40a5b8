#include "correctionfile.h"

#include "app/textcodec.h"

namespace quillon::hl7 {

namespace {

const QString kRecordStart = QStringLiteral("HL7");
const QString kHyphenLine = QString(28, QLatin1Char('-')) + QStringLiteral("\r\n");
const QString kLineBreak = QStringLiteral("\r\n");
const QString kArrow = QStringLiteral(" -> ");
constexpr int kDataLines = 6;
constexpr int kFaultsShown = 5;

// Line numbers of text positions, counted forward from the last position asked for.
class LineCounter
{
public:
    explicit LineCounter(const QString &text) : m_text(text) {}

    int lineAt(qsizetype position)
    {
        while (true) {
            const qsizetype next = m_text.indexOf(kLineBreak, m_position);
            if (next < 0 || next >= position)
                break;
            m_position = next + kLineBreak.size();
            ++m_line;
        }
        return m_line;
    }

private:
    const QString &m_text;
    qsizetype m_position = 0;
    int m_line = 1;
};

} // namespace

QString DecodeCorrectionBytes(const QByteArray &bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return decodeText(bytes, TextEncoding::Utf8);
    return decodeText(bytes, TextEncoding::Windows1252);
}

CorrectionFile ParseCorrections(const QString &text)
{
    CorrectionFile file;
    LineCounter lines(text);
    qsizetype from = 0;
    for (int number = 1;; ++number) {
        const qsizetype start = text.indexOf(kRecordStart, from, Qt::CaseSensitive);
        if (start < 0)
            break;
        const int firstLine = lines.lineAt(start);
        const qsizetype end = text.indexOf(kHyphenLine, start);
        if (end < 0) {
            file.faults.append({number, firstLine, QStringLiteral("no line of 28 hyphens closes the record")});
            break;
        }
        from = end;

        const QStringView body = QStringView(text).mid(start, end - start);
        CorrectionRecord record{start, end, firstLine, {}};
        qsizetype lineStart = 0;
        bool ok = true;
        for (int k = 0; k < kDataLines && ok; ++k) {
            if (lineStart >= body.size()) {
                file.faults.append(
                    {number, firstLine + k, QStringLiteral("the record ends after %1 of its 6 data lines").arg(k)});
                ok = false;
                break;
            }
            const qsizetype lineEnd = body.indexOf(kLineBreak, lineStart);
            const QStringView line = body.mid(lineStart, (lineEnd < 0 ? body.size() : lineEnd) - lineStart);
            lineStart = lineEnd < 0 ? body.size() + 1 : lineEnd + kLineBreak.size();

            const qsizetype colon = line.indexOf(QLatin1Char(':'));
            if (colon < 0) {
                file.faults.append({number, firstLine + k, QStringLiteral("the data line has no \":\"")});
                ok = false;
                break;
            }
            if (k > 0 && line.contains(kRecordStart)) {
                file.faults.append({number, firstLine + k,
                                    QStringLiteral("another record begins before this record's line of hyphens")});
                ok = false;
                break;
            }
            const QStringView value = line.mid(qMin(colon + 2, line.size()));
            const qsizetype arrow = value.indexOf(kArrow);
            if (arrow < 0) {
                file.faults.append({number, firstLine + k, QStringLiteral("the data line has no \" -> \"")});
                ok = false;
                break;
            }
            QStringView newValue = value.mid(arrow + kArrow.size());
            const qsizetype further = newValue.indexOf(kArrow);
            if (further >= 0)
                newValue = newValue.left(further);
            record.values[2 * k] = value.left(arrow).toString();
            record.values[2 * k + 1] = newValue.toString();
        }
        if (!ok)
            continue;
        if (lineStart < body.size()) {
            const qsizetype again = body.indexOf(kRecordStart, lineStart);
            if (again >= 0) {
                file.faults.append({number, lines.lineAt(start + again),
                                    QStringLiteral("another record begins before this record's line of hyphens")});
                continue;
            }
        }
        file.records.append(record);
    }
    return file;
}

QString DescribeFaults(const QList<CorrectionFault> &faults)
{
    QStringList lines;
    for (int i = 0; i < faults.size() && i < kFaultsShown; ++i)
        lines
            << QStringLiteral("record %1 (line %2): %3").arg(faults[i].record).arg(faults[i].line).arg(faults[i].what);
    if (faults.size() > kFaultsShown)
        lines << QStringLiteral("and %1 more").arg(faults.size() - kFaultsShown);
    return lines.join(QStringLiteral("\r\n"));
}

} // namespace quillon::hl7
