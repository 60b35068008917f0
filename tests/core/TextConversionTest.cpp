#include "varnock/TextConversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "varnock/CalculatorState.h"

namespace varnock {
namespace {

using namespace std::string_view_literals;

constexpr std::int32_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();

// For messages: the UTF-16 text with anything outside printable ASCII as \uXXXX,
// long texts cut.
std::string Show(std::u16string_view text) {
    std::string out = "\"";
    const std::size_t shown = std::min<std::size_t>(text.size(), 40);
    for (std::size_t i = 0; i < shown; ++i) {
        const char16_t c = text[i];
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            constexpr char kHex[] = "0123456789ABCDEF";
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 0xF];
        }
    }
    if (shown < text.size()) out += "...(" + std::to_string(text.size()) + " chars)";
    return out + "\"";
}

struct DecimalCase {
    std::u16string_view Text;
    std::optional<std::int32_t> Value;  // nothing: the text is rejected
};

const DecimalCase kDecimalTexts[] = {
    // Form: blanks, sign, digits with one point, exponent, blanks.
    {u"  42  "sv, 42},
    {u"+7"sv, 7},
    {u"-3"sv, -3},
    {u"1e2"sv, 100},
    {u"1E+2"sv, 100},
    {u"250e-2"sv, 2},
    {u".5"sv, 0},
    {u"5."sv, 5},
    // Rounding: to nearest, a half to the even neighbour, on the decimal value.
    {u"2.5"sv, 2},
    {u"3.5"sv, 4},
    {u"7.5"sv, 8},
    {u"12.5"sv, 12},
    {u"0.5"sv, 0},
    {u"1.5"sv, 2},
    {u"-0.4"sv, 0},
    {u"-0.5"sv, 0},
    {u"-1.5"sv, -2},
    {u"2.5e0"sv, 2},
    {u"0.5000001"sv, 1},
    // The ends of the 32-bit range.
    {u"2147483647"sv, kInt32Max},
    {u"-2147483648"sv, kInt32Min},
    {u"2147483648"sv, std::nullopt},
    {u"2147483647.5"sv, std::nullopt},  // rounds to 2147483648
    {u"-2147483649"sv, std::nullopt},
    {u"3e9"sv, std::nullopt},
    // Not the form.
    {u""sv, std::nullopt},
    {u"   "sv, std::nullopt},
    {u"-"sv, std::nullopt},
    {u"+"sv, std::nullopt},
    {u"."sv, std::nullopt},
    {u"x"sv, std::nullopt},
    {u"7a"sv, std::nullopt},
    {u"1e"sv, std::nullopt},
    {u"1e+"sv, std::nullopt},
    {u"e5"sv, std::nullopt},
    {u"- 5"sv, std::nullopt},
    {u"1..2"sv, std::nullopt},
    {u"1.2.3"sv, std::nullopt},
    {u"1 2"sv, std::nullopt},
    {u"0x10"sv, std::nullopt},
    {u"&H10"sv, std::nullopt},
    {u"\t5"sv, std::nullopt},      // only U+0020 counts as a blank
    {u"5\u00A0"sv, std::nullopt},  // no-break space
    {u"\uFF11"sv, std::nullopt},   // full-width digit one
    {u"\u0661"sv, std::nullopt},   // Arabic-Indic digit one
};

TEST(TextConversionTest, TextToInt32ReadsTheDecimalForm) {
    for (const auto& c : kDecimalTexts) {
        SCOPED_TRACE(Show(c.Text));
        EXPECT_EQ(TextToInt32(c.Text), c.Value);
    }
}

TEST(TextConversionTest, TextToInt16RoundsBeforeCheckingItsRange) {
    const struct {
        std::u16string_view Text;
        std::optional<std::int16_t> Value;
    } cases[] = {
        {u"32767"sv, std::int16_t{32767}},
        {u"32768"sv, std::nullopt},
        {u"-32768"sv, std::int16_t{-32768}},
        {u"-32769"sv, std::nullopt},
        {u"32767.5"sv, std::nullopt},  // rounds to 32768
        {u"32766.5"sv, std::int16_t{32766}},
        {u"-32768.5"sv, std::int16_t{-32768}},  // the tie goes to the even -32768
        {u"3.27675e4"sv, std::nullopt},
        {u"2.5"sv, std::int16_t{2}},
        {u"65536"sv, std::nullopt},  // would wrap to 0 if cut to 16 bits
        {u"x"sv, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Show(c.Text));
        EXPECT_EQ(TextToInt16(c.Text), c.Value);
    }
}

TEST(TextConversionTest, LongTextsAreReadExactly) {
    const std::u16string millionZeros(1'000'000, u'0');
    const struct {
        std::u16string Text;
        std::optional<std::int32_t> Value;
    } cases[] = {
        {millionZeros + u"1", 1},
        {millionZeros + u"3.5", 4},
        {u"0." + millionZeros + u"5", 0},         // far below one half
        {u"0.5" + millionZeros + u"1", 1},        // just above one half
        {u"2.5" + millionZeros, 2},               // exactly a half
        {u"1" + millionZeros + u"e-1000000", 1},  // the exponent brings it back
        {u"1e999999999999999999999", std::nullopt},
        {u"1e-99999999999999999", 0},
        {std::u16string(10'000, u'9'), std::nullopt},
        {u"-" + std::u16string(10'000, u'9'), std::nullopt},
        {millionZeros + u"x", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Show(c.Text));
        EXPECT_EQ(TextToInt32(c.Text), c.Value);
    }
}

struct HexCase {
    std::u16string_view Text;
    std::optional<std::int32_t> Value;
};

const HexCase kHexTexts[] = {
    {u"EA00"sv, 59904},
    {u"F004"sv, 61444},
    {u"ea00"sv, 59904},
    {u"eA0f"sv, 59919},
    {u"00EA0"sv, 3744},
    {u"FFFFF"sv, 1048575},
    {u"18EA00F9"sv, 417988857},
    {u"7FFFFFFF"sv, kInt32Max},
    {u"000000007FFFFFFF"sv, kInt32Max},
    {u"0"sv, 0},
    {u""sv, std::nullopt},
    {u"G"sv, std::nullopt},
    {u"-1"sv, std::nullopt},
    {u"1.5"sv, std::nullopt},
    {u"&H10"sv, std::nullopt},
    {u"0x1F"sv, std::nullopt},
    {u" 1"sv, std::nullopt},
    {u"1 "sv, std::nullopt},
    {u"80000000"sv, std::nullopt},
    {u"FFFFFFFF"sv, std::nullopt},
    // Nine significant digits are always too many, whatever they are.
    {u"100000000"sv, std::nullopt},
    {u"110000000"sv, std::nullopt},
    {u"123456789"sv, std::nullopt},
    {u"7FFFFFFF0"sv, std::nullopt},
    {u"1000000000000000F"sv, std::nullopt},
    {u"\uFF21"sv, std::nullopt},  // full-width A
};

TEST(TextConversionTest, HexTextToInt32ReadsOnlyHexDigits) {
    for (const auto& c : kHexTexts) {
        SCOPED_TRACE(Show(c.Text));
        EXPECT_EQ(HexTextToInt32(c.Text), c.Value);
    }
}

TEST(TextConversionTest, Int32ToTextWritesCanonicalDigits) {
    const struct {
        std::int32_t Value;
        std::string_view Dec;
        std::string_view Hex;
    } cases[] = {
        {0, "0", "0"},
        {59904, "59904", "EA00"},
        {61444, "61444", "F004"},
        {217056256, "217056256", "CF00400"},
        {417988857, "417988857", "18EA00F9"},
        {536870911, "536870911", "1FFFFFFF"},
        {kInt32Max, "2147483647", "7FFFFFFF"},
        {-1, "-1", "FFFFFFFF"},
        {kInt32Min, "-2147483648", "80000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Value);
        EXPECT_EQ(Int32ToDecText(c.Value), c.Dec);
        EXPECT_EQ(Int32ToHexText(c.Value), c.Hex);
    }
}

std::u16string Widen(const std::string& ascii) { return {ascii.begin(), ascii.end()}; }

TEST(TextConversionTest, WrittenTextsReadBackToTheirValue) {
    int failures = 0;
    for (std::int64_t v = 0; v <= 536870911; v += 104729) {
        const auto value = static_cast<std::int32_t>(v);
        for (const std::int32_t n : {value, -value}) {
            const bool hexOk = n < 0 || HexTextToInt32(Widen(Int32ToHexText(n))) == n;
            const bool decOk = TextToInt32(Widen(Int32ToDecText(n))) == n;
            if ((!hexOk || !decOk) && ++failures <= 5) {
                ADD_FAILURE() << n << ": hex \"" << Int32ToHexText(n) << "\" dec \""
                              << Int32ToDecText(n) << '"';
            }
        }
    }
    EXPECT_EQ(failures, 0);
}

TEST(TextConversionTest, ErrorNoDigitLeavesVerdictAndValue) {
    const struct {
        std::u16string_view Text;
        bool Error;
        std::int32_t LastNumber;
    } cases[] = {
        {u""sv, true, 0},       {u" 42 "sv, false, 42}, {u"3e9"sv, true, 0},
        {u"-2.5"sv, false, -2}, {u"x"sv, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Show(c.Text));
        CalculatorState state;
        state.ErrorFlag = !c.Error;
        state.LastNumber = 12345;
        ErrorNoDigit(state, c.Text);
        EXPECT_EQ(state.ErrorFlag, c.Error);
        EXPECT_EQ(state.LastNumber, c.LastNumber);
    }
}

TEST(TextConversionTest, ErrorNoHexLeavesVerdictOnly) {
    const struct {
        std::u16string_view Text;
        bool Error;
    } cases[] = {
        {u"EA00"sv, false}, {u"7FFFFFFF"sv, false}, {u""sv, true},
        {u"G"sv, true},     {u"100000000"sv, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Show(c.Text));
        CalculatorState state;
        state.ErrorFlag = !c.Error;
        state.LastNumber = 777;
        ErrorNoHex(state, c.Text);
        EXPECT_EQ(state.ErrorFlag, c.Error);
        EXPECT_EQ(state.LastNumber, 777);
    }
}

TEST(TextConversionTest, HexToDecGivesDecimalTextOrZero) {
    const struct {
        std::u16string_view Text;
        std::string_view Dec;
    } cases[] = {
        {u"0"sv, "0"},
        {u"00EA0"sv, "3744"},
        {u"FFFFF"sv, "1048575"},
        {u"18EA00F9"sv, "417988857"},
        {u"7FFFFFFF"sv, "2147483647"},
        {u"G"sv, "0"},
        {u""sv, "0"},
        {u"80000000"sv, "0"},
        {u"123456789"sv, "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Show(c.Text));
        EXPECT_EQ(HexToDec(c.Text), c.Dec);
    }
}

// Texts no field should ever accept, sent through every check: each gets a
// rejection, and nothing crashes or reads past the text.
TEST(TextConversionTest, HostileTextsAreRejectedEverywhere) {
    const std::u16string longLetters(200'000, u'Z');
    const std::u16string longDigitsThenNul = std::u16string(100'000, u'5') + u'\0';
    const std::u16string texts[] = {
        std::u16string(u"\xD800"sv),  // lone high surrogate
        std::u16string(u"\xDC00"sv),  // lone low surrogate
        std::u16string(u"5\xD800"sv),
        std::u16string(u"\xDBFF"
                       u"5"sv),
        std::u16string(u"\0"sv),   // a single NUL
        std::u16string(u"5\0"sv),  // NUL after a digit
        std::u16string(u"EA\0"
                       u"00"sv),  // NUL inside hex digits
        std::u16string(u"1\0"
                       u"2"sv),
        std::u16string(u"\x0001"sv),
        std::u16string(u"1\x0007"sv),
        std::u16string(u"\r\n5"sv),
        std::u16string(u"\xFFFF"sv),
        std::u16string(u"12\xFFFF"sv),
        std::u16string(u"\xFEFF"
                       u"42"sv),            // byte-order mark
        std::u16string(u"4\x0332"sv),       // combining mark
        std::u16string(u"\xD83D\xDE00"sv),  // a pair outside the BMP
        std::u16string(u"1e5\xD800"sv),
        std::u16string(u"-\0"
                       u"1"sv),
        longLetters,
        longDigitsThenNul,
        u"FF" + longLetters,
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(Show(text));
        EXPECT_EQ(TextToInt32(text), std::nullopt);
        EXPECT_EQ(TextToInt16(text), std::nullopt);
        EXPECT_EQ(HexTextToInt32(text), std::nullopt);
        EXPECT_EQ(HexToDec(text), "0");

        CalculatorState state;
        state.LastNumber = 99;
        ErrorNoDigit(state, text);
        EXPECT_TRUE(state.ErrorFlag);
        EXPECT_EQ(state.LastNumber, 0);
        state.ErrorFlag = false;
        ErrorNoHex(state, text);
        EXPECT_TRUE(state.ErrorFlag);
    }
}

}  // namespace
}  // namespace varnock
