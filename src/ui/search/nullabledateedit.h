#pragma once

#include <QDate>
#include <QWidget>

class QCheckBox;
class QDateEdit;

namespace quillon {

// A date picker that can also hold no date: the box in front switches the date on and off.
// Switching it on brings back the date it last showed (today for a fresh picker).
class NullableDateEdit : public QWidget
{
    Q_OBJECT
public:
    explicit NullableDateEdit(QWidget *parent = nullptr);

    // Invalid when no date is set.
    QDate date() const;
    void setDate(const QDate &date);
    void clear();
    bool hasDate() const;

    QCheckBox *checkBox() const { return m_check; }
    QDateEdit *dateEdit() const { return m_edit; }

signals:
    void dateChanged(const QDate &date);

private:
    void showState(bool on);

    QCheckBox *m_check;
    QDateEdit *m_edit;
    QDate m_lastDate;
};

} // namespace quillon
