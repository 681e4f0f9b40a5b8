#pragma once

#include <QObject>
#include <QString>

class QLineEdit;
class QWidget;

namespace quillon {

// Drops the characters a field does not take, as they are typed or pasted. Only the
// operator's input is filtered: text set by the program (a host name read from Settings.ini,
// say) is shown and kept as it is, and can still be shortened with Backspace or Delete.
class KeyFilter : public QObject
{
    Q_OBJECT
public:
    enum class Accept { Digits, DigitsAndDots, Nothing };

    // maxLength limits typing and pasting only (0: no limit).
    static void install(QLineEdit *edit, Accept accept, int maxLength);
    // For a choose-only list: every typed character is dropped.
    static void install(QWidget *list);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    KeyFilter(QObject *parent, Accept accept, int maxLength);
    bool accepts(QChar c) const;
    void insertFiltered(QLineEdit *edit, const QString &text) const;

    Accept m_accept;
    int m_maxLength;
};

} // namespace quillon
