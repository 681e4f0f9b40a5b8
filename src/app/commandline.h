#pragma once

#include <optional>

namespace quillon {

// What the program answers on the terminal before it needs a window system: --help and
// --version, and one clear line when there is no display to show its windows on (Qt would
// otherwise abort with a message about its platform plugin). Returns the exit code when the
// run ends here, nothing when the program goes on to start.
std::optional<int> AnswerOnTerminal(int argc, char **argv);

} // namespace quillon
