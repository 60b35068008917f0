#include "commands/Arguments.h"

#include <fmt/format.h>

#include "text/Escape.h"
#include "varnock/J1939.h"

namespace varnock::cli {

namespace {

constexpr std::uint32_t kMaxCanId = 0x1FFFFFFF;

int DigitValue(char c, int base) noexcept {
    int value = 99;
    if (c >= '0' && c <= '9') value = c - '0';
    if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
    return value < base ? value : -1;
}

bool HasHexPrefix(std::string_view text) noexcept {
    return text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

// The digits' value, up to 2^32 (anything larger stops there); -1 when a
// character is no digit of `base` or there is none.
std::int64_t DigitsValue(std::string_view digits, int base) noexcept {
    if (digits.empty()) return -1;
    std::int64_t value = 0;
    for (const char c : digits) {
        const int digit = DigitValue(c, base);
        if (digit < 0) return -1;
        value = std::min<std::int64_t>(value * base + digit, std::int64_t{1} << 32);
    }
    return value;
}

std::string Quoted(std::string_view text) { return fmt::format("'{}'", Printable(text)); }

}  // namespace

ArgumentValue ReadCanId(std::string_view text, bool decimal) {
    const std::string shown = Quoted(text);
    if (decimal) {
        const std::int64_t value = DigitsValue(text, 10);
        if (value < 0) return {0, fmt::format("{}: not a decimal number", shown)};
        if (value > kMaxCanId) {
            return {0, fmt::format("{}: more than 29 bits (the largest identifier is {})", shown,
                                   kMaxCanId)};
        }
        return {static_cast<std::uint32_t>(value), {}};
    }
    const std::string_view digits = HasHexPrefix(text) ? text.substr(2) : text;
    const std::int64_t value = DigitsValue(digits, 16);
    if (value < 0) return {0, fmt::format("{}: not a hexadecimal number", shown)};
    if (digits.size() > 8) return {0, fmt::format("{}: more than 8 hex digits", shown)};
    if (value > kMaxCanId) {
        return {0, fmt::format("{}: more than 29 bits (the largest identifier is {:X})", shown,
                               kMaxCanId)};
    }
    return {static_cast<std::uint32_t>(value), {}};
}

ArgumentValue ReadNumber(std::string_view what, std::string_view text, std::uint32_t max) {
    const std::string range =
        max >= 16 ? fmt::format("0 to {} (0x{:X})", max, max) : fmt::format("0 to {}", max);
    const bool hex = HasHexPrefix(text);
    const std::int64_t value = DigitsValue(hex ? text.substr(2) : text, hex ? 16 : 10);
    if (value < 0) {
        return {0, fmt::format("{} {}: not a number (decimal, or hexadecimal with 0x); range {}",
                               what, Quoted(text), range)};
    }
    if (value > max) return {0, fmt::format("{} {}: out of range {}", what, Quoted(text), range)};
    return {static_cast<std::uint32_t>(value), {}};
}

std::string Pdu1LowByteProblem(std::int32_t pgn) {
    const std::int32_t pduFormat = (pgn >> 8) & 0xFF;
    const auto lowByte = static_cast<std::uint8_t>(pgn & 0xFF);
    if (!IsPdu1Format(pduFormat) || lowByte == 0) return {};
    char text[2 * kMaxPgnText + kMaxAddressText];
    char* const given = text;
    char* const suggested = PutPgn(given, pgn);
    char* const address = PutPgn(suggested, pgn - lowByte);
    char* const end = PutAddress(address, lowByte);
    const auto view = [](const char* from, const char* to) {
        return std::string_view(from, static_cast<std::size_t>(to - from));
    };
    return fmt::format(
        "PGN {} is a PDU1 PGN (PDU Format {} is below 240): its low byte is the destination "
        "address, which is no part of the PGN; did you mean PGN {} with destination address {}?",
        view(given, suggested), pduFormat, view(suggested, address), view(address, end));
}

}  // namespace varnock::cli
