#pragma once

// Between the texts of the entry fields and the integers of the calculator.
//
// A decimal text is: blanks, an optional sign, digits with at most one "."
// among them, an optional exponent ("e" or "E", an optional sign, digits) and
// blanks. Its value is rounded to the nearest integer, a half going to the
// even neighbour, and must then fit the width asked for. A hexadecimal text is
// one or more of the digits 0-9, A-F and a-f, nothing else, read as an
// unsigned number up to 7FFFFFFF.
//
// Texts arrive as UTF-16, as the window holds them. Every text, of any length
// and content, gets a verdict: the checks never throw and never read outside
// the text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "varnock/CalculatorState.h"

namespace varnock {

std::optional<std::int32_t> TextToInt32(std::u16string_view text) noexcept;
std::optional<std::int16_t> TextToInt16(std::u16string_view text) noexcept;
std::optional<std::int32_t> HexTextToInt32(std::u16string_view text) noexcept;

// "-" for a negative number, then the digits without leading zeros.
std::string Int32ToDecText(std::int32_t n);
// Upper-case digits, no prefix, no leading zeros; a negative number gives the
// digits of its 32-bit pattern.
std::string Int32ToHexText(std::int32_t n);

// Checks `text` as a decimal number: ErrorFlag false and LastNumber its value
// when it passes, ErrorFlag true and LastNumber 0 when it does not.
void ErrorNoDigit(CalculatorState& state, std::u16string_view text) noexcept;

// Checks `text` as a hexadecimal number: ErrorFlag false when it passes, true
// when it does not. LastNumber is left alone.
void ErrorNoHex(CalculatorState& state, std::u16string_view text) noexcept;

// The decimal text of a hexadecimal text that passes ErrorNoHex; "0" for any
// other text.
std::string HexToDec(std::u16string_view text);

}  // namespace varnock
