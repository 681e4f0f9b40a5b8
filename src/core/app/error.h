#pragma once

#include <QString>
#include <exception>
#include <string>

namespace quillon {

// The one error type that crosses module boundaries. Error traps log `number` and
// `description` and show them; conditions the program detects itself use number -1.
class Error : public std::exception
{
public:
    Error(int number, QString description)
        : m_number(number), m_description(std::move(description)),
          m_what(m_description.toStdString())
    {
    }

    int number() const noexcept { return m_number; }
    const QString &description() const noexcept { return m_description; }
    const char *what() const noexcept override { return m_what.c_str(); }

    // "number-description", the text of the error boxes that show the raw error.
    QString boxText() const { return QString::number(m_number) + QLatin1Char('-') + m_description; }

private:
    int m_number;
    QString m_description;
    std::string m_what;
};

} // namespace quillon
