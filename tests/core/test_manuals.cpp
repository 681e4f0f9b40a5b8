#include "app/apppaths.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

// Help opens these files beside the program; the build must have put real PDFs there.
TEST(Manuals, BothLanguagesLieBesideTheProgramAsPdf)
{
    const quillon::AppPaths paths(QStringLiteral(QUILLON_BIN_DIR));
    for (const char *language : {"English", "Deutsch"}) {
        QFile pdf(paths.manual(QLatin1String(language)));
        ASSERT_TRUE(pdf.open(QIODevice::ReadOnly)) << pdf.fileName().toStdString();
        const QByteArray bytes = pdf.readAll();
        EXPECT_TRUE(bytes.startsWith("%PDF-")) << language;
        EXPECT_TRUE(bytes.trimmed().endsWith("%%EOF")) << language << ": the file is cut short";
        // A manual that lost its text would still be a valid, nearly empty PDF.
        const QString text = QString::fromLatin1(bytes);
        EXPECT_GT(text.count(QRegularExpression(QStringLiteral("/Type\\s*/Page(?!s)"))), 3) << language;
    }
}
