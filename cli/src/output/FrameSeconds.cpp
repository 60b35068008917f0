#include "output/FrameSeconds.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "text/Format.h"

namespace varnock::cli {

char* PutDecimalText(char* at, std::string_view text) noexcept {
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t point = 0;
    while (point < text.size() && digit(text[point])) ++point;
    if (point == 0) return nullptr;
    if (point < text.size()) {
        if (text[point] != '.' || point + 1 == text.size()) return nullptr;
        for (std::size_t i = point + 1; i < text.size(); ++i) {
            if (!digit(text[i])) return nullptr;
        }
    }
    std::size_t first = 0;
    while (first + 1 < point && text[first] == '0') ++first;
    return PutText(at, text.substr(first));
}

char* PutSecondsNumber(char* at, double seconds, std::string_view time,
                       bool milliseconds) noexcept {
    const double magnitude = std::abs(seconds);
    if (magnitude >= 1e15) return std::to_chars(at, at + 32, seconds).ptr;
    const std::size_t point = time.rfind('.');
    std::size_t decimals = point == std::string_view::npos ? 0 : time.size() - point - 1;
    if (milliseconds) decimals += 3;
    const std::size_t held = magnitude < 1e7 ? 9 : magnitude < 1e8 ? 8 : magnitude < 1e9 ? 7 : 6;
    const auto fixed = static_cast<int>(std::clamp<std::size_t>(decimals, 6, held));
    return std::to_chars(at, at + 32, seconds, std::chars_format::fixed, fixed).ptr;
}

void AppendClockSeconds(OutputBuffer& out, const MessageClock& clock, std::string_view none) {
    char* const at = out.Reserve(kMaxSecondsText);
    char* const end = PutClockSeconds(at, clock);
    out.Commit(end != nullptr ? end : PutText(at, none));
}

char* PutClockSeconds(char* at, const MessageClock& clock) noexcept {
    switch (clock.form) {
        case SecondsForm::None: return nullptr;
        case SecondsForm::Copy: return PutShortText(at, clock.time);
        case SecondsForm::Decimal:
            if (char* const written = PutDecimalText(at, clock.time)) return written;
            break;
        case SecondsForm::Fixed: break;
    }
    if (!std::isfinite(clock.seconds)) return nullptr;
    return PutSecondsNumber(at, clock.seconds, clock.time, clock.milliseconds);
}

}  // namespace varnock::cli
