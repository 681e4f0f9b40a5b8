#pragma once

#include <QString>

#include <array>

namespace quillon {

// The message and status texts, filled from the label database by the main window's
// labelling pass; empty where the database has no row.
struct UiTexts
{
    std::array<QString, 12> Messages;   // 1..11 used ("MSG_n")
    std::array<QString, 9> StatusTexts; // 0..8 ("Statebar_n")
    QString MissingImages;              // "Transfer_Missing": %1 missing of %2 sent

    QString message(int n) const { return n >= 1 && n <= 11 ? Messages[n] : QString(); }
    QString status(int n) const { return n >= 0 && n <= 8 ? StatusTexts[n] : QString(); }
    // Messages 1 and 2 joined by CR LF: the text of every generic failure box.
    QString genericFailure() const { return Messages[1] + QStringLiteral("\r\n") + Messages[2]; }
    QString readyText() const { return StatusTexts[7]; }
    QString missingImages(int missing, int sent) const
    {
        const QString text = MissingImages.isEmpty()
                                 ? QStringLiteral("%1 of the %2 images the archive sent did not arrive. The study "
                                                  "in this window is incomplete.")
                                 : MissingImages;
        return text.arg(missing).arg(sent);
    }
};

} // namespace quillon
