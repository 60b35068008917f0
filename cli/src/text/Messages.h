#pragma once

// Messages on standard error: one line each, starting with "varnock-cli: ".

#include <string_view>

namespace varnock::cli {

inline constexpr std::string_view kProgramName = "varnock-cli";

// Writes "varnock-cli: <message>\n" in one write. The message is written as
// given: pass names from outside through Printable().
void Complain(std::string_view message) noexcept;

// The progress line on standard error (a terminal), rewritten in place: `text`
// replaces what it showed. Complain() clears it before its message, and so
// does the program's end, however it ends, so that no stale percentage stays.
void ShowProgress(std::string_view text) noexcept;
void ClearProgress() noexcept;

}  // namespace varnock::cli
