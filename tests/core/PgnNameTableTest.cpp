#include "varnock/PgnNameTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace varnock {
namespace {

constexpr std::int32_t kPgnCount = PgnNameTable::kSlotCount;
constexpr std::string_view kEnDash = "\u2013";
constexpr std::string_view kEmDash = "\u2014";
constexpr std::string_view kRightQuote = "\u2019";

const PgnNameTable& FilledTable() {
    static const PgnNameTable table = [] {
        PgnNameTable t;
        t.Fill();
        return t;
    }();
    return table;
}

struct NamedPgn {
    std::int32_t Pgn;
    std::string_view Name;
};

// Every named PGN with its name, read once through Lookup.
const std::vector<NamedPgn>& AllNames() {
    static const std::vector<NamedPgn> names = [] {
        std::vector<NamedPgn> v;
        for (std::int32_t pgn = 0; pgn < kPgnCount; ++pgn) {
            const std::string_view name = FilledTable().Lookup(pgn);
            if (!name.empty()) v.push_back({pgn, name});
        }
        return v;
    }();
    return names;
}

// The code points of a UTF-8 text; nothing when the text is not well-formed UTF-8.
std::optional<std::vector<char32_t>> DecodeUtf8(std::string_view text) {
    std::vector<char32_t> out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        int extra = 0;
        char32_t cp = 0;
        char32_t minimum = 0;
        if (lead < 0x80) {
            cp = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1, cp = lead & 0x1F, minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, cp = lead & 0x0F, minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3, cp = lead & 0x07, minimum = 0x10000;
        } else {
            return std::nullopt;
        }
        if (text.size() - i <= static_cast<std::size_t>(extra)) return std::nullopt;  // cut short
        for (int k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            if ((next & 0xC0) != 0x80) return std::nullopt;
            cp = (cp << 6) | (next & 0x3F);
        }
        if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
        out.push_back(cp);
        i += 1 + static_cast<std::size_t>(extra);
    }
    return out;
}

TEST(PgnNameTableTest, EverySlotIsEmptyBeforeFill) {
    const PgnNameTable table;
    int named = 0;
    for (std::int32_t pgn = 0; pgn < kPgnCount; ++pgn) {
        if (!table.Lookup(pgn).empty()) ++named;
    }
    EXPECT_EQ(named, 0);
}

TEST(PgnNameTableTest, FillNames754Pgns) {
    EXPECT_EQ(AllNames().size(), 754u);
    // Filling again changes nothing.
    PgnNameTable twice;
    twice.Fill();
    twice.Fill();
    int differing = 0;
    for (const auto& [pgn, name] : AllNames()) {
        if (twice.Lookup(pgn) != name) ++differing;
    }
    EXPECT_EQ(differing, 0);
}

// The public list is the table's content, in ascending order of PGN.
TEST(PgnNameTableTest, NamedPgnsListsTheTableInOrder) {
    const auto list = NamedPgns();
    ASSERT_EQ(list.size(), AllNames().size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].Pgn, AllNames()[i].Pgn);
        EXPECT_EQ(list[i].Name, AllNames()[i].Name);
    }
}

TEST(PgnNameTableTest, NamesAreWellFormedTexts) {
    std::size_t shortest = std::numeric_limits<std::size_t>::max();
    std::size_t longest = 0;
    for (const auto& [pgn, name] : AllNames()) {
        SCOPED_TRACE(testing::Message() << "PGN " << pgn << " \"" << name << '"');
        const auto codePoints = DecodeUtf8(name);
        ASSERT_TRUE(codePoints.has_value()) << "not well-formed UTF-8";
        shortest = std::min(shortest, codePoints->size());
        longest = std::max(longest, codePoints->size());
        EXPECT_NE(name.front(), ' ');
        EXPECT_NE(name.back(), ' ');
        EXPECT_EQ(name.find("  "), std::string_view::npos);
        for (const char32_t cp : *codePoints) {
            // Printable ASCII and the three typographic marks, nothing else: a
            // mangled encoding shows up here as stray code points.
            const bool allowed =
                (cp >= 0x20 && cp <= 0x7E) || cp == 0x2013 || cp == 0x2014 || cp == 0x2019;
            EXPECT_TRUE(allowed) << "code point U+" << std::hex << static_cast<std::uint32_t>(cp);
        }
    }
    EXPECT_EQ(shortest, 5u);
    EXPECT_EQ(longest, 53u);
}

struct LookupCase {
    std::int32_t Pgn;
    std::string_view Name;  // empty: no name
};

const LookupCase kLookups[] = {
    {0, "Torque/Speed Control 1"},
    {61444, "Electronic Engine Controller 1"},
    {59904, "Request"},
    {59905, ""},
    {59648, ""},
    {59392, "Acknowledgment Message"},
    {64962, ""},
    {64963, ""},
    {65535, "Proprietary B PropB_FF"},
    {65536, ""},
    {130578, "Vessel Speed Components"},
    {130579, ""},
    {131072, ""},
    {262143, ""},
    {60160, "Transport Protocol \u2013 Data Transfer"},
    {60416, "Transport Protocol \u2014 Connection Mgmt"},
    {51200, "Extended Transport Protocol \u2013 Connection Mgt"},
    {126464, "PGN List \u2013 Transmit/Receive PGN\u2019s Group Function"},
    {-1, ""},
    {std::numeric_limits<std::int32_t>::min(), ""},
    {262144, ""},
    {std::numeric_limits<std::int32_t>::max(), ""},
};

TEST(PgnNameTableTest, LooksUpKnownPgns) {
    for (const auto& c : kLookups) {
        SCOPED_TRACE(testing::Message() << "PGN " << c.Pgn);
        EXPECT_EQ(FilledTable().Lookup(c.Pgn), c.Name);
    }
    // Named neighbours of the unnamed 64962 and 64963.
    EXPECT_FALSE(FilledTable().Lookup(64961).empty());
    EXPECT_FALSE(FilledTable().Lookup(64964).empty());
}

TEST(PgnNameTableTest, OutOfRangeLookupIsEmptyBeforeFillToo) {
    const PgnNameTable table;
    for (const std::int32_t pgn : {-1, std::numeric_limits<std::int32_t>::min(), 262144,
                                   std::numeric_limits<std::int32_t>::max(), 0, 262143}) {
        SCOPED_TRACE(testing::Message() << "PGN " << pgn);
        EXPECT_TRUE(table.Lookup(pgn).empty());
    }
}

// Where the names lie: Data Page 0 PDU1 only at PDU Specific 0, Data Page 0
// PDU2 in three runs, Data Page 1 in one band, nothing with Extended Data Page.
TEST(PgnNameTableTest, NamesLieWhereExpected) {
    std::size_t pdu1Names = 0;
    std::set<std::int32_t> pdu1Formats;
    std::set<std::int32_t> pdu2Pgns;
    std::vector<std::int32_t> pdu1WithSpecific;
    std::vector<std::int32_t> page1;
    std::vector<std::int32_t> extended;
    for (const auto& [pgn, name] : AllNames()) {
        if (pgn >= 131072) {
            extended.push_back(pgn);
        } else if (pgn >= 65536) {
            page1.push_back(pgn);
        } else if (pgn / 256 < 240) {
            ++pdu1Names;
            pdu1Formats.insert(pgn / 256);
            if (pgn % 256 != 0) pdu1WithSpecific.push_back(pgn);
        } else {
            pdu2Pgns.insert(pgn);
        }
    }

    std::set<std::int32_t> expectedFormats;
    for (std::int32_t pf = 0; pf <= 7; ++pf) expectedFormats.insert(pf);
    for (std::int32_t pf = 170; pf <= 239; ++pf) {
        if (pf != 233) expectedFormats.insert(pf);
    }
    EXPECT_TRUE(pdu1WithSpecific.empty()) << "first: " << pdu1WithSpecific.front();
    EXPECT_EQ(pdu1Names, 77u);
    EXPECT_EQ(pdu1Formats, expectedFormats);

    std::set<std::int32_t> expectedPdu2;
    for (std::int32_t p = 61440; p <= 61459; ++p) expectedPdu2.insert(p);
    for (std::int32_t p = 64939; p <= 64961; ++p) expectedPdu2.insert(p);
    for (std::int32_t p = 64964; p <= 65535; ++p) expectedPdu2.insert(p);
    EXPECT_EQ(pdu2Pgns.size(), 615u);
    EXPECT_EQ(pdu2Pgns, expectedPdu2);

    ASSERT_EQ(page1.size(), 62u);
    EXPECT_EQ(page1.front(), 126208);
    EXPECT_EQ(page1.back(), 130578);

    EXPECT_TRUE(extended.empty()) << "first: " << extended.front();
}

// The only names given to more than one PGN, each with exactly its PGNs.
TEST(PgnNameTableTest, SharedNamesBelongToExactlyTheirPgns) {
    std::map<std::string_view, std::vector<std::int32_t>> pgnsByName;
    for (const auto& [pgn, name] : AllNames()) pgnsByName[name].push_back(pgn);

    const std::map<std::string_view, std::vector<std::int32_t>> expected = {
        {"Reserved for ISO 11992", {512, 768, 57600, 57856, 58368, 58624}},
        {"Reserved for CANopen", {1280, 1536}},
        {"Reserved for ISO 15765 KWP2000", {52480, 52736}},
        {"Reserved for ISO 15765", {55808, 56064}},
        {"Reserved", {64941, 65239}},
        {"ISO 11992", {65220, 65222, 65224, 65225}},
    };
    std::map<std::string_view, std::vector<std::int32_t>> shared;
    for (const auto& [name, pgns] : pgnsByName) {
        if (pgns.size() > 1) shared.emplace(name, pgns);
    }
    EXPECT_EQ(shared, expected);
    EXPECT_EQ(pgnsByName.size(), 754u - (18u - 6u));  // 18 PGNs share 6 names
}

TEST(PgnNameTableTest, ProprietaryBNamesCarryTheirPduSpecific) {
    constexpr char kHex[] = "0123456789ABCDEF";
    for (std::int32_t ps = 0; ps <= 255; ++ps) {
        const std::int32_t pgn = 65280 + ps;
        SCOPED_TRACE(testing::Message() << "PGN " << pgn);
        const std::string expected =
            std::string("Proprietary B PropB_") + kHex[ps / 16] + kHex[ps % 16];
        EXPECT_EQ(FilledTable().Lookup(pgn), expected);
    }
}

TEST(PgnNameTableTest, AuxiliaryValveNamesRunInThreeBlocks) {
    const struct {
        std::int32_t FirstPgn;
        std::string_view Suffix;
    } blocks[] = {{65040, " Estimated Flow"}, {65056, " Measured Flow"}, {65072, " Command"}};
    for (const auto& block : blocks) {
        for (std::int32_t n = 0; n <= 15; ++n) {
            const std::int32_t pgn = block.FirstPgn + n;
            SCOPED_TRACE(testing::Message() << "PGN " << pgn);
            const std::string expected =
                "Auxiliary Valve Number " + std::to_string(n) + std::string(block.Suffix);
            EXPECT_EQ(FilledTable().Lookup(pgn), expected);
        }
    }
}

TEST(PgnNameTableTest, TypographicMarksAreKeptAndSpaced) {
    const struct {
        std::string_view Mark;
        std::size_t Names;
        bool Spaced;  // stands between two blanks
    } marks[] = {{kEnDash, 14, true}, {kEmDash, 3, true}, {kRightQuote, 1, false}};
    for (const auto& mark : marks) {
        SCOPED_TRACE(testing::Message() << "mark " << mark.Mark);
        std::vector<std::int32_t> holders;
        for (const auto& [pgn, name] : AllNames()) {
            std::size_t at = name.find(mark.Mark);
            if (at == std::string_view::npos) continue;
            holders.push_back(pgn);
            for (; at != std::string_view::npos; at = name.find(mark.Mark, at + 1)) {
                if (!mark.Spaced) continue;
                const bool spaced = at > 0 && name[at - 1] == ' ' &&
                                    at + mark.Mark.size() < name.size() &&
                                    name[at + mark.Mark.size()] == ' ';
                EXPECT_TRUE(spaced) << "PGN " << pgn << " \"" << name << '"';
            }
        }
        EXPECT_EQ(holders.size(), mark.Names);
        if (mark.Mark == kRightQuote) {
            EXPECT_EQ(holders, std::vector<std::int32_t>{126464});
        }
    }

    const std::string_view driver = FilledTable().Lookup(65131);
    EXPECT_NE(driver.find('\''), std::string_view::npos) << driver;
    EXPECT_EQ(driver.find(kRightQuote), std::string_view::npos) << driver;
}

}  // namespace
}  // namespace varnock
