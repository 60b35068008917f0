#include "text/Messages.h"

#include <unistd.h>

#include "platform/Platform.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>

namespace varnock::cli {

namespace {

// Messages may come from several threads (SplitInputs.h): one line at a time.
std::mutex lineMutex;
bool progressShown = false;

// A failed write to the terminal is no error of the program's: nothing is retried.
void WriteToTerminal(std::string_view text) noexcept {
    [[maybe_unused]] const auto ignored = platform::Write(STDERR_FILENO, text.data(), text.size());
}

void ClearUnlocked() noexcept {
    if (!progressShown) return;
    WriteToTerminal("\r\x1b[K");
    progressShown = false;
}

void ClearAtExit() { ClearProgress(); }

}  // namespace

void ShowProgress(std::string_view text) noexcept {
    static const bool registered = std::atexit(ClearAtExit) == 0;
    static_cast<void>(registered);
    const std::lock_guard lock(lineMutex);
    WriteToTerminal("\r");
    WriteToTerminal(text);
    WriteToTerminal("\x1b[K");
    progressShown = true;
}

void ClearProgress() noexcept {
    const std::lock_guard lock(lineMutex);
    ClearUnlocked();
}

void Complain(std::string_view message) noexcept {
    const std::lock_guard lock(lineMutex);
    ClearUnlocked();
    try {
        std::string line;
        line.reserve(kProgramName.size() + message.size() + 3);
        line.append(kProgramName).append(": ").append(message).push_back('\n');
        std::string_view rest = line;
        while (!rest.empty()) {
            const std::ptrdiff_t written = platform::Write(STDERR_FILENO, rest.data(), rest.size());
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) return;
            rest.remove_prefix(static_cast<std::size_t>(written));
        }
    } catch (...) {
        // Out of memory for a message: nothing more can be said.
    }
}

}  // namespace varnock::cli
