#pragma once

namespace quillon {

// Ending the program at once: no window gets its close or unload processing. Injected so that
// tests see the end instead of losing their process.
class ProgramExit
{
public:
    virtual ~ProgramExit() = default;
    virtual void EndNow() = 0;
};

// Leaves the event loop (and any nested one, e.g. a modal dialog's). main() then returns and
// destroys the windows without sending them close events, so a window stores what it keeps
// across runs when it is closed, never in its destructor.
class EventLoopExit final : public ProgramExit
{
public:
    void EndNow() override;
};

// The end of the run, after the event loop has returned and the windows are gone (their
// transfers, queries and waits cancel what they started): waits up to `msecs` in all for the
// network operations, the database queries and the receivers still ending. True when nothing
// is left running, and the DICOM toolkit has then been released; otherwise the process must end without running its static destructors,
// which the work still running would use.
bool FinishBackgroundWork(int msecs);

} // namespace quillon
