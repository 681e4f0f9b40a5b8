// mkmanual <manual.md> <output.pdf>
//
// Renders a Markdown manual to an A4 PDF with page numbers. Runs without a display
// (the offscreen platform is chosen unless the caller set one), so it works in any build.
#include <QFile>
#include <QFileInfo>
#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QUrl>

#include <cstdio>

namespace {

int fail(const QString &message)
{
    std::fprintf(stderr, "mkmanual: %s\n", qPrintable(message));
    return 1;
}

// The first "# " line is the document's title in the PDF's properties.
QString titleOf(const QString &markdown)
{
    const auto lines = QStringView(markdown).split(u'\n');
    for (const QStringView line : lines)
        if (line.startsWith(u"# "))
            return line.mid(2).trimmed().toString();
    return QStringLiteral("Quillon");
}

// Markdown gives bare tables and tight headings; this makes them read like a printed manual.
void styleForPrint(QTextDocument &doc)
{
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        const int level = block.blockFormat().headingLevel();
        if (level == 0)
            continue;
        QTextCursor cursor(block);
        QTextBlockFormat format = block.blockFormat();
        format.setTopMargin(level == 1 ? 0 : 16);
        format.setBottomMargin(level == 1 ? 14 : 6);
        cursor.setBlockFormat(format);
    }
    for (QTextFrame *frame : doc.rootFrame()->childFrames()) {
        auto *table = qobject_cast<QTextTable *>(frame);
        if (!table)
            continue;
        QTextTableFormat format = table->format();
        format.setBorderCollapse(true);
        format.setBorder(1);
        format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        format.setBorderBrush(QColor(0x80, 0x80, 0x80));
        format.setCellPadding(4);
        format.setCellSpacing(0);
        format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
        format.setTopMargin(4);
        format.setBottomMargin(8);
        table->setFormat(format);
        for (int column = 0; column < table->columns(); ++column) {
            QTextTableCell header = table->cellAt(0, column);
            QTextCharFormat cell = header.format();
            cell.setBackground(QColor(0xE8, 0xEC, 0xF0));
            header.setFormat(cell);
        }
    }
}

// Screenshots are taken at screen size; in print they fit the text width and keep their aspect.
// A picture the manual names but the folder lacks fails the run: no manual ships with holes.
bool fitImages(QTextDocument &doc, const QString &folder)
{
    constexpr double maxWidth = 460; // points: A4 less the margins
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.charFormat().isImageFormat())
                continue;
            QTextImageFormat image = fragment.charFormat().toImageFormat();
            const QString path = folder + QLatin1Char('/') + image.name();
            const QImage picture(path);
            const QSize size = picture.size();
            if (picture.isNull()) {
                std::fprintf(stderr, "mkmanual: picture %s not found\n", qPrintable(path));
                return false;
            }
            const double width = qMin(maxWidth, size.width() * 0.6);
            image.setWidth(width);
            image.setHeight(width * size.height() / size.width());
            // Printing lays out a copy of the document, which resolves no relative names: the
            // picture travels as a resource under its absolute name.
            const QUrl url = QUrl::fromLocalFile(path);
            doc.addResource(QTextDocument::ImageResource, url, picture);
            image.setName(url.toString());
            QTextCursor cursor(&doc);
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            cursor.setCharFormat(image);
        }
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 3)
        return fail(QStringLiteral("usage: mkmanual <manual.md> <output.pdf>"));

    QFile in(QString::fromLocal8Bit(argv[1]));
    if (!in.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read %1").arg(in.fileName()));
    const QString markdown = QString::fromUtf8(in.readAll());

    QTextDocument doc;
    doc.setDefaultFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    doc.setDocumentMargin(0);
    // Pictures are named relative to the manual's own folder.
    const QString folder = QFileInfo(in).absolutePath();
    doc.setBaseUrl(QUrl::fromLocalFile(folder + QLatin1Char('/')));
    doc.setMarkdown(markdown, QTextDocument::MarkdownDialectGitHub);
    if (doc.isEmpty())
        return fail(QStringLiteral("%1 is empty").arg(in.fileName()));
    styleForPrint(doc);
    if (!fitImages(doc, folder))
        return 1;

    // Written beside the target and swapped in whole: a failed run leaves no half PDF that
    // the build would then take as up to date.
    const QString target = QString::fromLocal8Bit(argv[2]);
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("cannot write %1").arg(target));
    {
        QPdfWriter pdf(&out);
        pdf.setTitle(titleOf(markdown));
        pdf.setCreator(QStringLiteral("Quillon"));
        pdf.setResolution(300);
        pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                      QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
        doc.print(&pdf); // paginates, keeps a 2 cm margin and numbers the pages
    }
    if (!out.commit())
        return fail(QStringLiteral("cannot write %1").arg(target));
    return 0;
}
