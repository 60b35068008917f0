#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "dbc/DbcCatalog.h"
#include "dbc/DbcReader.h"
#include "dbc/SignalDecoder.h"
#include "dbc/SignalText.h"
#include "dbc/Wildcard.h"

namespace varnock::cli::dbc {
namespace {

// The DBC's bit numbering, one bit at a time: a little-endian signal's bits
// from its start bit upwards; a big-endian signal's from its start bit (the
// most significant) downwards within the byte, then on from bit 7 of the
// next byte.
std::uint64_t ReferenceBits(const std::vector<std::uint8_t>& data, unsigned start, unsigned length,
                            bool big) {
    std::uint64_t value = 0;
    unsigned bit = start;
    for (unsigned i = 0; i < length; ++i) {
        const unsigned b = (unsigned{data[bit / 8]} >> (bit % 8)) & 1u;
        if (big) {
            value = value << 1 | b;
            bit = bit % 8 == 0 ? bit + 15 : bit - 1;
        } else {
            value |= std::uint64_t{b} << i;
            ++bit;
        }
    }
    return value;
}

std::unique_ptr<Database> Read(std::string_view text) {
    DbcResult result = ReadDbcText(text, "t.dbc");
    EXPECT_TRUE(result.Db) << result.Error;
    return std::move(result.Db);
}

// Every start bit, length and byte order that fits in 16 bytes, on random
// data, against the bit-by-bit reading; signed ones sign-extended.
TEST(DbcDecodeTest, ReadsBothByteOrdersAtEveryPlace) {
    std::mt19937_64 random(1939);
    std::vector<std::uint8_t> data(16 + 16);
    for (auto& b : data) b = static_cast<std::uint8_t>(random());
    std::string text = "BO_ 1 M: 16 A\n";
    int count = 0;
    for (unsigned length = 1; length <= 64; ++length) {
        for (unsigned start = 0; start < 128; start += 1 + length % 5) {
            for (const bool big : {false, true}) {
                const unsigned msb = start / 8 * 8 + 7 - start % 8;
                if ((big ? msb : start) + length > 128) continue;
                const bool sign = count % 2 == 1;
                text += " SG_ S" + std::to_string(count++) + " : " + std::to_string(start) + "|" +
                        std::to_string(length) + (big ? "@0" : "@1") + (sign ? "-" : "+") +
                        " (1,0) [0|0] \"\" A\n";
            }
        }
    }
    const auto db = Read(text);
    ASSERT_TRUE(db);
    for (const Signal& s : db->Messages[0].Signals) {
        const bool big = s.Order == ByteOrder::Big;
        std::uint64_t expected = ReferenceBits(data, s.StartBit, s.Length, big);
        if (s.Signed && s.Length < 64 && (expected >> (s.Length - 1)) != 0) {
            expected |= ~std::uint64_t{0} << s.Length;
        }
        ASSERT_EQ(ReadBits(data.data(), s), expected)
            << s.StartBit << "|" << s.Length << (big ? "@0" : "@1") << (s.Signed ? "-" : "+");
        EXPECT_LE(s.EndByte, 16u);
    }
}

// J1939's ranges by the raw value's size: 1, 2 and 4 bytes by their top
// byte, two-bit states; none for other lengths, signed or non-J1939 signals.
TEST(DbcDecodeTest, ReportsJ1939ReservedRanges) {
    const auto db = Read(
        "BO_ 2364540158 J: 8 A\n"
        " SG_ B1 : 0|8@1+ (1,0) [0|0] \"\" A\n"
        " SG_ B2 : 8|16@1+ (1,0) [0|0] \"\" A\n"
        " SG_ B4 : 24|32@1+ (1,0) [0|0] \"\" A\n"
        " SG_ S2 : 56|2@1+ (1,0) [0|0] \"\" A\n"
        " SG_ N4 : 58|4@1+ (1,0) [0|0] \"\" A\n"
        " SG_ I8 : 0|8@1- (1,0) [0|0] \"\" A\n"
        "BA_DEF_ \"ProtocolType\" STRING;\nBA_ \"ProtocolType\" \"J1939\";\n");
    ASSERT_TRUE(db);
    using S = SignalStatus;
    struct Case {
        std::array<std::uint8_t, 8> Data;
        S B1, B2, B4, S2, N4, I8;
    };
    const Case cases[] = {
        {{0xFA, 0xFF, 0xFA, 0xFF, 0xFF, 0xFF, 0xFA, 0x01},
         S::Ok,
         S::Ok,
         S::Ok,
         S::Ok,
         S::Ok,
         S::Ok},
        {{0xFB, 0x00, 0xFB, 0x00, 0x00, 0x00, 0xFB, 0x02},
         S::Reserved,
         S::Reserved,
         S::Reserved,
         S::Error,
         S::Ok,
         S::Ok},
        {{0xFD, 0xFF, 0xFD, 0xFF, 0xFF, 0xFF, 0xFD, 0x03},
         S::Reserved,
         S::Reserved,
         S::Reserved,
         S::NotAvailable,
         S::Ok,
         S::Ok},
        {{0xFE, 0x12, 0xFE, 0x34, 0x12, 0x00, 0xFE, 0x3E},
         S::Error,
         S::Error,
         S::Error,
         S::Error,
         S::Ok,
         S::Ok},
        {{0xFF, 0x00, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0xFF},
         S::NotAvailable,
         S::NotAvailable,
         S::NotAvailable,
         S::NotAvailable,
         S::Ok,
         S::Ok},
    };
    SignalDecoder decoder;
    for (const Case& c : cases) {
        std::vector<S> statuses;
        decoder.Decode(db->Messages[0], c.Data, nullptr,
                       [&](const Signal&, const SignalValue& v) { statuses.push_back(v.Status); });
        EXPECT_EQ(statuses, (std::vector<S>{c.B1, c.B2, c.B4, c.S2, c.N4, c.I8})) << int{c.Data[0]};
    }
}

std::string Physical(const Signal& s, std::uint64_t bits) {
    char text[kMaxNumberText];
    char* const end = PutPhysical(text, s, bits);
    return end == nullptr ? "null" : std::string(text, end);
}

TEST(DbcDecodeTest, WritesValuesAsTheirExactDecimals) {
    const auto db = Read(
        "BO_ 1 M: 8 A\n"
        " SG_ Speed : 0|16@1+ (0.125,0) [0|0] \"\" A\n"
        " SG_ Tenth : 0|16@1+ (0.1,0) [0|0] \"\" A\n"
        " SG_ Temp : 0|8@1+ (1,-40) [0|0] \"\" A\n"
        " SG_ Signed : 0|16@1- (0.01,-1.5) [0|0] \"\" A\n"
        " SG_ Tiny : 0|32@1+ (1E-7,-210) [0|0] \"\" A\n"
        " SG_ Kilo : 0|8@1+ (1e3,0.5) [0|0] \"\" A\n"
        " SG_ Zero : 0|8@1+ (0,7.25) [0|0] \"\" A\n"
        " SG_ Huge : 0|64@1+ (1000000,0) [0|0] \"\" A\n"
        " SG_ Long : 0|8@1+ (0.1234567890123456789,0) [0|0] \"\" A\n"
        " SG_ F32 : 0|32@1+ (1,0) [0|0] \"\" A\n"
        " SG_ F32S : 0|32@1+ (2,1) [0|0] \"\" A\n"
        " SG_ F64 : 0|64@1+ (1,0) [0|0] \"\" A\n"
        "SIG_VALTYPE_ 1 F32 : 1;\nSIG_VALTYPE_ 1 F32S : 1;\nSIG_VALTYPE_ 1 F64 : 2;\n");
    ASSERT_TRUE(db);
    const auto& s = db->Messages[0].Signals;
    EXPECT_EQ(Physical(s[0], 9871), "1233.875");
    EXPECT_EQ(Physical(s[0], 8), "1");
    EXPECT_EQ(Physical(s[1], 3), "0.3");
    EXPECT_EQ(Physical(s[1], 0), "0");
    EXPECT_EQ(Physical(s[2], 0), "-40");
    EXPECT_EQ(Physical(s[2], 255), "215");
    EXPECT_EQ(Physical(s[3], static_cast<std::uint64_t>(-1)), "-1.51");
    EXPECT_EQ(Physical(s[3], 150), "0");
    EXPECT_EQ(Physical(s[4], 2100000001), "0.0000001");
    EXPECT_EQ(Physical(s[4], 0), "-210");
    EXPECT_EQ(Physical(s[5], 2), "2000.5");
    EXPECT_EQ(Physical(s[6], 200), "7.25");
    EXPECT_EQ(Physical(s[7], ~std::uint64_t{0}), "18446744073709551615000000");
    EXPECT_EQ(Physical(s[8], 2), "0.24691357802469135");  // 19 digits: in doubles
    EXPECT_EQ(Physical(s[9], 0x3F8CCCCD), "1.1");         // the float's shortest text
    EXPECT_EQ(Physical(s[10], 0x3F800000), "3");
    EXPECT_EQ(Physical(s[11], 0xC00921FB54442D18), "-3.141592653589793");
    EXPECT_EQ(Physical(s[9], 0x7FC00000), "null");  // NaN
    char raw[kMaxNumberText];
    EXPECT_EQ(std::string(raw, PutRaw(raw, s[3], static_cast<std::uint64_t>(-151))), "-151");
    EXPECT_EQ(std::string(raw, PutRaw(raw, s[9], 0x3F8CCCCD)), "1.1");
}

// Multiplexed signals only when their multiplexor's value selects them,
// the multiplexor itself selected in turn; a signal beyond the data counted.
TEST(DbcDecodeTest, DecodesMultiplexedSignalsTheirMultiplexorSelects) {
    const auto db = Read(
        "BO_ 1 M: 8 A\n"
        " SG_ Mode M : 0|8@1+ (1,0) [0|0] \"\" A\n"
        " SG_ A m1 : 8|8@1+ (1,0) [0|0] \"\" A\n"
        " SG_ B m2 : 8|16@1+ (1,0) [0|0] \"\" A\n"
        " SG_ Sub m3M : 8|8@1+ (1,0) [0|0] \"\" A\n"
        " SG_ C m0 : 16|8@1+ (1,0) [0|0] \"\" A\n"
        " SG_ D m0 : 56|8@1+ (1,0) [0|0] \"\" A\n"
        " SG_ Plain : 24|8@1+ (1,0) [0|0] \"\" A\n"
        "SG_MUL_VAL_ 1 C Sub 4-6, 9-9;\nSG_MUL_VAL_ 1 D Sub 7-7;\n");
    ASSERT_TRUE(db);
    struct Case {
        std::vector<std::uint8_t> Data;
        std::string Names;
        std::size_t Beyond;
    };
    const Case cases[] = {
        {{1, 0x11, 0x22, 0x33, 0, 0, 0, 0}, "Mode A Plain", 0},
        {{2, 0x11, 0x22, 0x33, 0, 0, 0, 0}, "Mode B Plain", 0},
        {{3, 5, 0x22, 0x33, 0, 0, 0, 0}, "Mode Sub C Plain", 0},
        {{3, 9, 0x22, 0x33, 0, 0, 0, 0}, "Mode Sub C Plain", 0},
        {{3, 8, 0x22, 0x33, 0, 0, 0, 0}, "Mode Sub Plain", 0},
        {{3, 7, 0x22, 0x33}, "Mode Sub Plain", 1},  // D selected but beyond 4 bytes
        {{4, 5, 0x22, 0x33, 0, 0, 0, 0}, "Mode Plain", 0},
        {{2, 0x11}, "Mode", 2},  // B and Plain beyond
        {{}, "", 2},             // Mode and Plain beyond, the multiplexed ones not known
    };
    SignalDecoder decoder;
    for (const Case& c : cases) {
        std::string names;
        const std::size_t beyond = decoder.Decode(db->Messages[0], c.Data, nullptr,
                                                  [&](const Signal& s, const SignalValue&) {
                                                      if (!names.empty()) names += ' ';
                                                      names += s.Name;
                                                  });
        EXPECT_EQ(names, c.Names) << int{c.Data.empty() ? -1 : c.Data[0]};
        EXPECT_EQ(beyond, c.Beyond) << c.Names;
    }
}

// A signal beyond its own message's length was warned of when the file was
// read: it is decoded where the data holds it (a longer transported
// message), and not counted when the data does not; a signal within the
// message that a shorter frame lacks is counted.
TEST(DbcDecodeTest, CountsOnlyTheSignalsWithinTheirMessage) {
    const auto db = Read(
        "BO_ 1 Plain: 4 A\n"
        " SG_ In : 0|8@1+ (1,0) [0|0] \"\" A\n"
        " SG_ Tail : 31|8@0+ (1,0) [0|0] \"\" A\n"  // byte 3, big-endian
        " SG_ Out : 32|8@1+ (1,0) [0|0] \"\" A\n"
        "BO_ 2 Muxed: 4 A\n"
        " SG_ Mode M : 0|8@1+ (1,0) [0|0] \"\" A\n"
        " SG_ Far m1 : 39|8@0+ (1,0) [0|0] \"\" A\n"
        " SG_ Near m2 : 24|8@1+ (1,0) [0|0] \"\" A\n");
    ASSERT_TRUE(db);
    EXPECT_FALSE(db->Messages[0].Signals[1].OutsideMessage);
    EXPECT_TRUE(db->Messages[0].Signals[2].OutsideMessage);
    EXPECT_TRUE(db->Messages[1].Signals[1].OutsideMessage);
    struct Case {
        std::size_t Message;
        std::vector<std::uint8_t> Data;
        std::string Names;
        std::size_t Beyond;
    };
    const Case cases[] = {
        {0, {1, 2, 3, 4}, "In Tail", 0},         // as long as the message: nothing lacking
        {0, {1, 2, 3, 4, 5}, "In Tail Out", 0},  // longer: Out decoded
        {0, {1, 2}, "In", 1},                    // shorter: Tail lacking
        {1, {1, 2, 3, 4}, "Mode", 0},            // Far selected, beyond the message
        {1, {1, 2, 3, 4, 5}, "Mode Far", 0},
        {1, {2, 2}, "Mode", 1},  // Near selected, lacking
    };
    SignalDecoder decoder;
    for (const Case& c : cases) {
        std::string names;
        const std::size_t beyond = decoder.Decode(db->Messages[c.Message], c.Data, nullptr,
                                                  [&](const Signal& s, const SignalValue&) {
                                                      if (!names.empty()) names += ' ';
                                                      names += s.Name;
                                                  });
        EXPECT_EQ(names, c.Names) << c.Message << " " << c.Data.size();
        EXPECT_EQ(beyond, c.Beyond) << c.Message << " " << c.Data.size();
    }
}

TEST(DbcDecodeTest, DescribesValuesAndReadsByteTexts) {
    const auto db = Read(
        "BO_ 2566839806 VI: 32 A\n"
        " SG_ State : 0|8@1- (1,0) [0|0] \"\" A\n"
        " SG_ Vin : 8|200@1+ (1,0) [0|0] \"\" A\n"
        "VAL_ 2566839806 State -1 \"Minus one\" 5 \"Five\";\n");
    ASSERT_TRUE(db);
    const auto& s = db->Messages[0].Signals;
    EXPECT_EQ(Describe(s[0], static_cast<std::uint64_t>(-1)), "Minus one");
    EXPECT_EQ(Describe(s[0], 5), "Five");
    EXPECT_EQ(Describe(s[0], 4), "");
    std::vector<std::uint8_t> data(32, 0xFF);
    const std::string_view vin = "1M8GDM9AXKP042788*";
    std::copy(vin.begin(), vin.end(), data.begin() + 1);
    SignalDecoder decoder;
    std::string text;
    decoder.Decode(db->Messages[0], data, nullptr, [&](const Signal& signal, const SignalValue& v) {
        if (signal.Type == ValueType::Bytes) text = BytesText(signal, v.Data);
    });
    EXPECT_EQ(text, vin);
}

std::unique_ptr<Database> File(std::string_view text) { return Read(text); }

// J1939 messages by PGN: whatever the priority, source and destination;
// the frame's own source first, then a DBC entry without one, then the
// first; exact identifiers first, 11-bit ones too; a later file's entries
// for a PGN replace an earlier's.
TEST(DbcDecodeTest, MatchesTheJ1939Way) {
    Catalog catalog;
    catalog.Add(
        File("BO_ 2364540158 EEC1: 8 A\n"       // 0CF004FE
             "BO_ 2566852641 PropB_21: 8 A\n"   // 18FF1021
             "BO_ 2566852647 PropB_27: 8 A\n"   // 18FF1027 (second listing)
             "BO_ 2583629825 PropB_Any: 8 A\n"  // 19FF1001, another PGN's source 01
             "BO_ 2348875518 TSC1: 8 A\n"       // 0C00FEFE: PDU1 to 0xFE
             "BO_ 2364539648 Exact: 8 A\n"      // 0CF00300, not J1939 (below)
             "BO_ 1024 Standard: 8 A\n"         // 0x400
             "BO_ 2566853118 Old: 8 A\n"        // 18FF11FE, replaced by the next file
             "BA_DEF_ BO_ \"VFrameFormat\" ENUM \"ExtendedCAN\",\"J1939PG\";\n"
             "BA_DEF_DEF_ \"VFrameFormat\" \"J1939PG\";\n"
             "BA_ \"VFrameFormat\" BO_ 2364539648 0;\n"));
    catalog.Add(
        File("BO_ 2566852897 New: 8 A\n"  // 18FF1121
             "BA_DEF_ \"ProtocolType\" STRING;\nBA_ \"ProtocolType\" \"J1939\";\n"));
    catalog.Seal();
    const auto name = [&](std::uint32_t id, bool extended = true) -> std::string {
        const Message* m = catalog.Match(id, extended);
        return m == nullptr ? "-" : std::string(m->Name);
    };
    EXPECT_EQ(name(0x0CF00400), "EEC1");  // source 0x00 against the DBC's 0xFE
    EXPECT_EQ(name(0x18F00417), "EEC1");  // another priority and source
    EXPECT_EQ(name(0x18FF1021), "PropB_21");
    EXPECT_EQ(name(0x18FF1027), "PropB_27");
    EXPECT_EQ(name(0x18FF1030), "PropB_21");  // no entry of its own, none without: the first
    EXPECT_EQ(name(0x0C000003), "TSC1");      // PDU1: the destination is no part of the PGN
    EXPECT_EQ(name(0x0C00EE03), "TSC1");
    EXPECT_EQ(name(0x0CF00300), "Exact");
    EXPECT_EQ(name(0x0CF00301), "-");  // not J1939: its identifier only
    EXPECT_EQ(name(0x400, false), "Standard");
    EXPECT_EQ(name(0x400, true), "TSC1");  // 29-bit 00000400 is PGN 0 to 0x04
    EXPECT_EQ(name(0x18FF1100), "New");
    EXPECT_EQ(catalog.Messages().size(), 8u);  // Old replaced
    const Message* bam = catalog.MatchPgn(65296, 0x27);
    ASSERT_NE(bam, nullptr);
    EXPECT_EQ(bam->Name, "PropB_27");

    // Where one entry has no source of its own, it comes before the first.
    Catalog sourceless;
    sourceless.Add(
        File("BO_ 2566852641 P21: 8 A\nBO_ 2566852863 PNone: 8 A\n"
             "BA_DEF_ \"ProtocolType\" STRING;\nBA_ \"ProtocolType\" \"J1939\";\n"));
    sourceless.Seal();
    EXPECT_EQ(sourceless.Match(0x18FF1030, true)->Name, "PNone");
    EXPECT_EQ(sourceless.Match(0x18FF1021, true)->Name, "P21");
}

// A PGN listed once per destination (Proprietary A, PGN 61184, 0xEF00): a
// PDU1 frame takes the message with its destination, then its source, then
// one without a source, then the first listed; a transported message by the
// destination of its session, 255 for a BAM.
TEST(DbcDecodeTest, MatchesPdu1MessagesByDestinationFirst) {
    Catalog catalog;
    catalog.Add(
        File("BO_ 2565800190 To00: 8 A\n"         // 18EF00FE: to 0x00, no source
             "BO_ 2565808638 To21: 8 A\n"         // 18EF21FE: to 0x21, no source
             "BO_ 2565808387 To21From03: 8 A\n"   // 18EF2103
             "BO_ 2565865221 ToAllFrom05: 8 A\n"  // 18EFFF05
             "BA_DEF_ \"ProtocolType\" STRING;\nBA_ \"ProtocolType\" \"J1939\";\n"));
    catalog.Seal();
    struct Case {
        std::uint32_t Id;
        std::string_view Name;
    };
    const Case cases[] = {
        {0x18EF0003, "To00"},         // the destination before the source
        {0x0CEF0003, "To00"},         // whatever the priority
        {0x18EF2103, "To21From03"},   // destination and source
        {0x18EF2104, "To21"},         // destination, no source of its own
        {0x18EF3305, "ToAllFrom05"},  // no message to 0x33: the source
        {0x18EF3307, "To00"},         // nor from 0x07: the first without a source
        {0x18EFFF05, "ToAllFrom05"},  // to all
        {0x18EFFF03, "ToAllFrom05"},  // to all, before the source
    };
    for (const Case& c : cases) {
        const Message* m = catalog.Match(c.Id, true);
        ASSERT_NE(m, nullptr) << std::hex << c.Id;
        EXPECT_EQ(m->Name, c.Name) << std::hex << c.Id;
    }
    EXPECT_EQ(catalog.MatchPgn(61184, 0x03, 0x21)->Name, "To21From03");
    EXPECT_EQ(catalog.MatchPgn(61184, 0x03)->Name, "ToAllFrom05");  // a BAM
    EXPECT_EQ(catalog.MatchPgn(61184, 0x09, 0x00)->Name, "To00");
}

// An SPN's name: a signal's long name, else its name; the first of a file,
// a later file's replacing an earlier's; only the messages kept name any.
TEST(DbcDecodeTest, NamesSpnsFromTheSignalsOfTheMessagesKept) {
    Catalog catalog;
    catalog.Add(
        File("BO_ 2566834942 DM1: 8 A\n"  // PGN 65226, replaced by the next file
             " SG_ Gone : 0|8@1+ (1,0) [0|0] \"\" A\n"
             "BO_ 2364540158 EEC1: 8 A\n"
             " SG_ Engine_Speed : 24|16@1+ (0.125,0) [0|0] \"rpm\" A\n"
             " SG_ Torque : 8|8@1+ (1,0) [0|0] \"\" A\n"
             "BO_ 2566844926 CCVS1: 8 A\n"
             " SG_ Speed : 8|16@1+ (1,0) [0|0] \"\" A\n"
             "BA_DEF_ \"ProtocolType\" STRING;\nBA_ \"ProtocolType\" \"J1939\";\n"
             "BA_ \"SPN\" SG_ 2566834942 Gone 1;\n"
             "BA_ \"SPN\" SG_ 2364540158 Engine_Speed 190;\n"
             "BA_ \"SystemSignalLongSymbol\" SG_ 2364540158 Engine_Speed \"Engine Speed\";\n"
             "BA_ \"SPN\" SG_ 2364540158 Torque 513;\n"
             "BA_ \"SPN\" SG_ 2566844926 Speed 84;\n"));
    catalog.Add(
        File("BO_ 2566834942 DM1: 8 A\n"
             " SG_ First84 : 0|8@1+ (1,0) [0|0] \"\" A\n"
             " SG_ Second84 : 8|8@1+ (1,0) [0|0] \"\" A\n"
             "BA_DEF_ \"ProtocolType\" STRING;\nBA_ \"ProtocolType\" \"J1939\";\n"
             "BA_ \"SPN\" SG_ 2566834942 First84 84;\nBA_ \"SPN\" SG_ 2566834942 Second84 84;\n"));
    catalog.Seal();
    EXPECT_EQ(catalog.SpnName(190), "Engine Speed");
    EXPECT_EQ(catalog.SpnName(513), "Torque");
    EXPECT_EQ(catalog.SpnName(84), "First84");
    EXPECT_EQ(catalog.SpnName(1), "");  // its message replaced
    EXPECT_EQ(catalog.SpnName(191), "");
}

// --signal and --message patterns, as fnmatch(3) without flags takes them.
TEST(DbcDecodeTest, MatchesShellWildcards) {
    struct Case {
        std::string_view Pattern, Text;
        bool Matches;
    };
    const Case cases[] = {
        {"EngineSpeed", "EngineSpeed", true},
        {"EngineSpeed", "EngineSpeed2", false},
        {"Engine*", "EngineSpeed", true},
        {"*Speed", "WheelBasedVehicleSpeed", true},
        {"*Speed*", "Speed", true},
        {"E*S*d", "EngineSpeed", true},
        {"E*S*d", "EngineSpeeds", false},
        {"?EC1", "EEC1", true},
        {"?EC1", "EC1", false},
        {"CCVS[0-9]", "CCVS1", true},
        {"CCVS[!0-9]", "CCVS1", false},
        {"CCVS[^0-9]", "CCVSx", true},
        {"[]a]x", "]x", true},
        {"a\\*b", "a*b", true},
        {"a\\*b", "axb", false},
        {"[a", "[a", true},
        {"*", "", true},
        {"", "", true},
        {"", "x", false},
        {"**a**b**", "xxaxxbxx", true},
        {"*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WildcardMatch(c.Pattern, c.Text), c.Matches) << c.Pattern << " " << c.Text;
    }
}

}  // namespace
}  // namespace varnock::cli::dbc
