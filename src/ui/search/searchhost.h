#pragma once

#include <QString>

namespace quillon {

// What the study search needs from the main window beyond the status display.
class SearchHost
{
public:
    virtual ~SearchHost() = default;
    // The text the main status bar shows now; the search starts only while it holds the idle text.
    virtual QString stateText() const = 0;
    virtual void setSearchStudyEnabled(bool enabled) = 0;
};

} // namespace quillon
