#include "profilefile.h"

#include "app/textcodec.h"

#include <QFile>
#include <QSaveFile>
#include <QStringList>

#include <optional>

namespace quillon {

namespace {

struct ProfileText
{
    QStringList lines;
    QString newline = QStringLiteral("\r\n");
    TextEncoding encoding = TextEncoding::Utf8;
    bool endsWithNewline = true;
};

std::optional<ProfileText> readProfile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    ProfileText text;
    text.encoding = detectEncoding(bytes);
    QString content = decodeText(bytes, text.encoding);
    if (!content.isEmpty() && !content.contains(QLatin1String("\r\n")) && content.contains(QLatin1Char('\n')))
        text.newline = QStringLiteral("\n");
    text.endsWithNewline = content.isEmpty() || content.endsWith(QLatin1Char('\n'));
    content.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.lines = content.split(QLatin1Char('\n'));
    if (text.endsWithNewline)
        text.lines.removeLast(); // the empty piece after the final line break
    return text;
}

// The section name when `line` opens a section.
std::optional<QString> sectionName(const QString &line)
{
    const QString t = line.trimmed();
    if (!t.startsWith(QLatin1Char('[')))
        return std::nullopt;
    const qsizetype close = t.indexOf(QLatin1Char(']'));
    if (close < 0)
        return std::nullopt;
    return t.mid(1, close - 1).trimmed();
}

bool sameName(const QString &a, const QString &b)
{
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

// When `line` is "key=value" for the given key, its value.
std::optional<QString> keyValue(const QString &line, const QString &key)
{
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0 || line.trimmed().startsWith(QLatin1Char(';')))
        return std::nullopt;
    if (!sameName(line.left(eq), key))
        return std::nullopt;
    return line.mid(eq + 1).trimmed();
}

struct Location
{
    qsizetype sectionLine = -1; // the "[Section]" line
    qsizetype keyLine = -1;     // the key's line within it
    qsizetype lastContent = -1; // the section's last non-blank line
};

Location locate(const QStringList &lines, const QString &section, const QString &key)
{
    Location loc;
    bool inSection = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (auto name = sectionName(lines[i])) {
            if (inSection)
                break; // the first section of that name is the one that counts
            inSection = sameName(*name, section);
            if (inSection)
                loc.sectionLine = loc.lastContent = i;
            continue;
        }
        if (!inSection)
            continue;
        if (!lines[i].trimmed().isEmpty())
            loc.lastContent = i;
        if (loc.keyLine < 0 && keyValue(lines[i], key))
            loc.keyLine = i;
    }
    return loc;
}

QByteArray encode(const ProfileText &text)
{
    QString content = text.lines.join(text.newline);
    if (text.endsWithNewline || text.lines.isEmpty())
        content += text.newline;
    QByteArray bytes;
    // A file from the old program stays in its code page unless the new text cannot be
    // written in it; then the whole file becomes UTF-8.
    if (text.encoding == TextEncoding::Windows1252 && encodeWindows1252(content, bytes))
        return bytes;
    return content.toUtf8();
}

} // namespace

QString GetIniValue(const QString &section, const QString &key, const QString &defaultValue,
                    const QString &path, int bufferSize)
{
    const int maxLength = qMax(0, bufferSize - 1);
    const auto text = readProfile(path);
    if (!text)
        return defaultValue.left(maxLength);
    const Location loc = locate(text->lines, section, key);
    if (loc.keyLine < 0)
        return defaultValue.left(maxLength);
    return keyValue(text->lines[loc.keyLine], key)->left(maxLength);
}

bool WriteIniValue(const QString &section, const QString &key, const QString &value, const QString &path)
{
    ProfileText text;
    if (QFile::exists(path)) {
        auto existing = readProfile(path);
        if (!existing)
            return false; // unreadable: never replace what we could not read
        text = std::move(*existing);
    }

    const QString keyLine = key.trimmed() + QLatin1Char('=') + value;
    const Location loc = locate(text.lines, section, key);
    if (loc.keyLine >= 0) {
        const QString &old = text.lines[loc.keyLine];
        text.lines[loc.keyLine] = old.left(old.indexOf(QLatin1Char('=')) + 1) + value;
    } else if (loc.sectionLine >= 0) {
        text.lines.insert(loc.lastContent + 1, keyLine);
    } else {
        text.lines.append(QLatin1Char('[') + section.trimmed() + QLatin1Char(']'));
        text.lines.append(keyLine);
        text.endsWithNewline = true;
    }

    QSaveFile file(path);
    file.setDirectWriteFallback(true); // a writable file in a read-only folder is still written
    // Unbuffered: a write cut short (disk full, quota) is then seen here. Through the buffer
    // the short write goes unnoticed and commit() swaps a truncated file in.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    const QByteArray bytes = encode(text);
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace quillon
