#pragma once

#include <QHash>
#include <QString>

#include <functional>
#include <optional>

namespace quillon {

class AppContext;
class AppPaths;

// One labelling pass over language.mdb (table tblComponents: ComponentName and one
// "<Language>Value" column per language). The constructor opens the database and reads the
// language's column once; lookups then cost no statement. The destructor closes everything,
// also when the pass failed half-way.
class LabelSession
{
public:
    // Throws Error when the file cannot be opened or has no column for `language`.
    LabelSession(const AppPaths &paths, const QString &language);
    ~LabelSession();
    LabelSession(const LabelSession &) = delete;
    LabelSession &operator=(const LabelSession &) = delete;

    // The key's text, or `fallback` when there is no row. A row whose cell holds no value
    // is an error of the pass (throws Error).
    QString LookupLabel(const QString &key, const QString &fallback) const;

    bool isOpen() const { return m_open; }
    // How many connections are open at this moment, across all sessions (for tests).
    static int openConnections();

private:
    void close() noexcept;

    QString m_connectionName;
    bool m_open = false;
    QHash<QString, std::optional<QString>> m_rows;
};

// Runs a labelling pass for one window: `apply` labels the window's elements in a fixed order.
// An Error (at opening or in the middle) is logged, shown once as "number-description" with OK,
// no icon and the program's title, and ends the pass; what was labelled before it stays.
// Returns true when the pass ran to its end.
bool RunLabelPass(AppContext &ctx, const std::function<void(const LabelSession &)> &apply);

// One text outside a window's labelling pass (a message, a status text): the key's text in the
// settings' language, or `fallback` when the label database has none or cannot be read.
QString LookupText(AppContext &ctx, const QString &key, const QString &fallback);

} // namespace quillon
