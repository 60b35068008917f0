#include "text/Escape.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "text/OutputBuffer.h"

namespace varnock::cli {
namespace {

template <typename Put, typename... Args>
std::string Written(Put put, Args... args) {
    char text[64];
    return std::string(text, put(text, args...));
}

TEST(FormatTest, NumbersInTheirPrintedForms) {
    EXPECT_EQ(Written(PutCanId, 0x18EA21F9u), "18EA21F9");
    EXPECT_EQ(Written(PutCanId, 0u), "00000000");
    EXPECT_EQ(Written(PutCanId, 0x1FFFFFFFu), "1FFFFFFF");
    EXPECT_EQ(Written(PutAddress, std::uint8_t{0xF9}), "0xF9 (249)");
    EXPECT_EQ(Written(PutAddress, std::uint8_t{0}), "0x00 (0)");
    EXPECT_EQ(Written(PutAddress, std::uint8_t{10}), "0x0A (10)");
    EXPECT_EQ(Written(PutPgn, 59904), "59904 (0xEA00)");
    EXPECT_EQ(Written(PutPgn, 0), "0 (0x0000)");
    EXPECT_EQ(Written(PutPgn, 65535), "65535 (0xFFFF)");
    EXPECT_EQ(Written(PutPgn, 65536), "65536 (0x10000)");
    EXPECT_EQ(Written(PutPgn, 262143), "262143 (0x3FFFF)");
    EXPECT_EQ(Written(PutDecimal, std::uint64_t{18446744073709551615u}), "18446744073709551615");
    // The widest forms fit their stated room.
    EXPECT_EQ(Written(PutAddress, std::uint8_t{255}).size(), kMaxAddressText);
    EXPECT_EQ(Written(PutPgn, 262143).size(), kMaxPgnText);
}

struct Utf8Case {
    std::string_view Text;
    std::size_t Length;
};

TEST(FormatTest, Utf8SequenceLengthAcceptsOnlyWellFormedUtf8) {
    const Utf8Case cases[] = {
        {"A", 1},
        {"\xC3\xA9", 2},                 // é
        {"\xE2\x80\x93 en dash", 3},     // U+2013
        {"\xF0\x9F\x9A\x9A", 4},         // U+1F69A
        {"\xF4\x8F\xBF\xBF", 4},         // U+10FFFF
        {"\x80", 0},                     // a stray continuation byte
        {"\xC0\xAF", 0},                 // overlong '/'
        {"\xC1\xBF", 0},                 // overlong
        {"\xE0\x9F\xBF", 0},             // overlong three bytes
        {"\xED\xA0\x80", 0},             // a surrogate
        {"\xF0\x8F\xBF\xBF", 0},         // overlong four bytes
        {"\xF4\x90\x80\x80", 0},         // above U+10FFFF
        {"\xF5\x80\x80\x80", 0},         // no lead byte
        {"\xE2\x80", 0},                 // cut short
        {"\xE2\x28\xA1", 0},             // a bad second byte
        {"\xF0\x9F\x9A\x41", 0},         // a bad last byte
        {std::string_view("\0", 1), 1},  // NUL is ASCII
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "text " << testing::PrintToString(std::string(c.Text)));
        EXPECT_EQ(Utf8SequenceLength(c.Text), c.Length);
    }
}

std::string Json(std::string_view text) {
    std::string sink;
    OutputBuffer out(sink);
    AppendJsonString(out, text);
    out.Flush();
    return sink;
}

std::string Csv(std::string_view text) {
    std::string sink;
    OutputBuffer out(sink);
    AppendCsvField(out, text);
    out.Flush();
    return sink;
}

struct EscapeCase {
    std::string_view Text;
    std::string_view JsonText;
    std::string_view CsvText;
};

TEST(FormatTest, JsonAndCsvEscapeEveryAwkwardByte) {
    const EscapeCase cases[] = {
        {"", "\"\"", ""},
        {"can1", "\"can1\"", "can1"},
        {"a \"quoted\" word", R"("a \"quoted\" word")", R"("a ""quoted"" word")"},
        {R"(C:\logs\a.log)", R"("C:\\logs\\a.log")", R"(C:\logs\a.log)"},
        {"a,b", "\"a,b\"", "\"a,b\""},
        {"line\nbreak", R"("line\nbreak")", "\"line\nbreak\""},
        {"cr\r\n", R"("cr\r\n")", "\"cr\r\n\""},
        {"\t\b\f", R"("\t\b\f")", "\t\b\f"},
        {std::string_view("nul\0x", 5), R"("nul\u0000x")", std::string_view("nul\0x", 5)},
        {"\x1F\x7F", "\"\\u001f\x7F\"", "\x1F\x7F"},
        // Well-formed UTF-8 stays as it is, each other byte becomes U+FFFD.
        {"PGN List \xE2\x80\x93 Transmit", "\"PGN List \xE2\x80\x93 Transmit\"",
         "PGN List \xE2\x80\x93 Transmit"},
        {"bad\xFFname", R"("bad\ufffdname")", "bad\xEF\xBF\xBDname"},
        {"\xC0\xAF", R"("\ufffd\ufffd")", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"cut\xE2\x80", R"("cut\ufffd\ufffd")", "cut\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        // Plain runs longer than 8 bytes around the awkward ones.
        {"0123456789abcdef\"0123456789", R"("0123456789abcdef\"0123456789")",
         R"("0123456789abcdef""0123456789")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "text " << testing::PrintToString(std::string(c.Text)));
        EXPECT_EQ(Json(c.Text), c.JsonText);
        EXPECT_EQ(Csv(c.Text), c.CsvText);
    }
}

// The quick JSON string agrees with the careful one, or leaves the text to
// it: every length up to past its 32 bytes, an awkward byte at each place.
TEST(FormatTest, PlainJsonStringsAgreeWithTheCarefulWriter) {
    for (std::size_t size = 0; size <= 34; ++size) {
        for (std::size_t at = 0; at <= size; ++at) {
            for (const char awkward : {'"', '\\', '\n', '\x7F', '\x80'}) {
                std::string text(size, 'x');
                for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('A' + i % 26);
                if (at < size) text[at] = awkward;
                SCOPED_TRACE(testing::Message() << "size " << size << " awkward at " << at);
                char quick[64];
                char* const end = PutPlainJsonString(quick, text);
                const bool plain = size >= 1 && size <= 32 && (at == size || awkward == '\x7F');
                ASSERT_EQ(end != nullptr, plain);
                if (plain) {
                    EXPECT_EQ(std::string(quick, end), Json(text));
                }
            }
        }
    }
}

// A text far longer than the pieces it is written in keeps every character,
// with multi-byte characters across every piece boundary.
TEST(FormatTest, LongTextsKeepEveryCharacter) {
    for (const std::string_view unit : {"\xE2\x80\x93", "\xF0\x9F\x9A\x9A", "a\xC3\xA9"}) {
        std::string text;
        while (text.size() < 5000) text += unit;
        std::string wantJson = "\"" + text + "\"";
        EXPECT_EQ(Json(text), wantJson);
        EXPECT_EQ(Csv(text), text);
        text += ",\"";
        std::string quoted = "\"";
        quoted.append(text, 0, text.size() - 1).append("\"\"\"");
        EXPECT_EQ(Csv(text), quoted);
    }
}

TEST(FormatTest, PrintableKeepsMessagesOnOneLine) {
    EXPECT_EQ(Printable("logs/a.log"), "logs/a.log");
    EXPECT_EQ(Printable("two\nlines\r\t"), "two\\x0Alines\\x0D\\x09");
    EXPECT_EQ(Printable("bad\xFF \xE2\x80\x93"), "bad\\xFF \xE2\x80\x93");
}

}  // namespace
}  // namespace varnock::cli
