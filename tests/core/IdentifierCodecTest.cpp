#include "varnock/IdentifierCodec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace varnock {
namespace {

// The codec is constexpr: the known identifiers hold at compile time too.
static_assert(ComposePgn(0, 0, 240, 4) == 61444);
static_assert(ComposeCanId(6, ComposePgn(0, 0, 234, 0), 249) == 417988857);
static_assert(SplitCanId(417988857) == CanIdFields{59904, 6, 249});
static_assert(SplitPgn(59904) == PgnFields{0, 0, 234, 0});

// Operands out of range give defined results. A constant expression may not
// contain undefined behaviour, so each of these would fail to compile if a
// shift overflowed or a signed conversion were undefined.
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
static_assert(SplitCanId(-1) == CanIdFields{0, 0, 255});
static_assert(SplitCanId(kMin) == CanIdFields{0, 0, 0});
static_assert(SplitCanId(kMax) == CanIdFields{0x3FFFF, 7, 255});
static_assert(SplitPgn(-1) == PgnFields{0, 0, 0, 255});
static_assert(SplitPgn(kMin) == PgnFields{0, 0, 0, 0});
static_assert(SplitPgn(kMax) == PgnFields{1, 1, 255, 255});
static_assert(ComposeCanId(7, 0x7FFFFFFF, 255) == -1);
static_assert(ComposeCanId(kMax, kMax, kMax) == -1);
static_assert(ComposeCanId(-1, 0, 0) == static_cast<std::int32_t>(0xFC000000u));
static_assert(ComposePgn(kMin, kMin, kMin, kMin) == kMin);
static_assert(ComposePgn(-1, 0, 0, 0) == static_cast<std::int32_t>(0xFFFE0000u));

struct IdentifierCase {
    std::int32_t Priority;
    std::int32_t ExtDataPage;
    std::int32_t DataPage;
    std::int32_t PduFormat;
    std::int32_t PduSpecific;
    std::int32_t SourceAddress;
    std::int32_t Pgn;
    std::int32_t CanId;
};

// Identifiers whose numbers are known independently of the codec.
const IdentifierCase kIdentifiers[] = {
    {3, 0, 0, 240, 4, 0, 61444, 217056256},       // EEC1 from the engine
    {6, 0, 0, 234, 0, 249, 59904, 417988857},     // Request from the service tool
    {7, 1, 1, 255, 255, 255, 262143, 536870911},  // every bit set
    {6, 0, 0, 0, 0, 249, 0, 402653433},           // PGN 0
    {2, 0, 1, 254, 16, 0, 130576, 167645184},     // Data Page 1, PDU2
    {6, 0, 0, 234, 255, 0, 60159, 418053888},     // PDU1 keeps its PDU Specific
    {0, 1, 0, 240, 4, 0, 192516, 49284096},       // Extended Data Page alone
    {0, 0, 0, 0, 0, 0, 0, 0},                     // nothing set
};

TEST(IdentifierCodecTest, ComposesKnownIdentifiers) {
    for (const auto& c : kIdentifiers) {
        SCOPED_TRACE(testing::Message() << "CAN id " << c.CanId);
        const std::int32_t pgn = ComposePgn(c.ExtDataPage, c.DataPage, c.PduFormat, c.PduSpecific);
        EXPECT_EQ(pgn, c.Pgn);
        EXPECT_EQ(ComposeCanId(c.Priority, pgn, c.SourceAddress), c.CanId);
    }
}

TEST(IdentifierCodecTest, SplitsKnownIdentifiers) {
    for (const auto& c : kIdentifiers) {
        SCOPED_TRACE(testing::Message() << "CAN id " << c.CanId);
        EXPECT_EQ(SplitCanId(c.CanId), (CanIdFields{c.Pgn, c.Priority, c.SourceAddress}));
        EXPECT_EQ(SplitPgn(c.Pgn),
                  (PgnFields{c.ExtDataPage, c.DataPage, c.PduFormat, c.PduSpecific}));
    }
}

// Every field combination of the PGN maps to its own PGN in 0..262143 and
// splits back into the same fields.
TEST(IdentifierCodecTest, EveryPgnFieldCombinationRoundTrips) {
    std::vector<bool> seen(262144, false);
    int failures = 0;
    for (std::int32_t edp = 0; edp <= 1; ++edp) {
        for (std::int32_t dp = 0; dp <= 1; ++dp) {
            for (std::int32_t pf = 0; pf <= 255; ++pf) {
                for (std::int32_t ps = 0; ps <= 255; ++ps) {
                    const std::int32_t pgn = ComposePgn(edp, dp, pf, ps);
                    const bool inRange = pgn >= 0 && pgn < 262144;
                    const bool fresh = inRange && !seen[static_cast<std::size_t>(pgn)];
                    const bool inverts = SplitPgn(pgn) == PgnFields{edp, dp, pf, ps};
                    if (!fresh || !inverts) {
                        if (++failures <= 5) {
                            ADD_FAILURE()
                                << "fields " << edp << ' ' << dp << ' ' << pf << ' ' << ps
                                << " give PGN " << pgn << (inRange ? "" : " (out of range)")
                                << (inRange && !fresh ? " (repeated)" : "")
                                << (inverts ? "" : " that splits differently");
                        }
                        continue;
                    }
                    seen[static_cast<std::size_t>(pgn)] = true;
                }
            }
        }
    }
    EXPECT_EQ(failures, 0);
}

// Priority and Source Address around a sample of PGNs, every value of both.
TEST(IdentifierCodecTest, EveryPriorityAndSourceAddressRoundTrips) {
    const std::int32_t pgns[] = {0, 255, 256, 59904, 61444, 65535, 65536, 130576, 131072, 262143};
    int failures = 0;
    for (const std::int32_t pgn : pgns) {
        for (std::int32_t priority = 0; priority <= 7; ++priority) {
            for (std::int32_t sa = 0; sa <= 255; ++sa) {
                const std::int32_t canId = ComposeCanId(priority, pgn, sa);
                const bool inRange = canId >= 0 && canId <= 536870911;
                if ((!inRange || SplitCanId(canId) != CanIdFields{pgn, priority, sa}) &&
                    ++failures <= 5) {
                    ADD_FAILURE() << "priority " << priority << ", PGN " << pgn << ", SA " << sa
                                  << " give CAN id " << canId;
                }
            }
        }
    }
    EXPECT_EQ(failures, 0);
}

// Every 29-bit CAN identifier on a stride splits into fields that compose it again.
TEST(IdentifierCodecTest, CanIdsSplitAndComposeBack) {
    int failures = 0;
    std::int64_t tried = 0;
    for (std::int64_t id = 0; id <= 536870911; id += 7919) {
        const auto canId = static_cast<std::int32_t>(id);
        const CanIdFields split = SplitCanId(canId);
        const PgnFields pgnFields = SplitPgn(split.Pgn);
        const std::int32_t pgn = ComposePgn(pgnFields.ExtDataPage, pgnFields.DataPage,
                                            pgnFields.PduFormat, pgnFields.PduSpecific);
        const bool ok = split.Priority >= 0 && split.Priority <= 7 && split.SourceAddress >= 0 &&
                        split.SourceAddress <= 255 && split.Pgn >= 0 && split.Pgn <= 262143 &&
                        pgn == split.Pgn &&
                        ComposeCanId(split.Priority, pgn, split.SourceAddress) == canId;
        if (!ok && ++failures <= 5) ADD_FAILURE() << "CAN id " << canId << " does not round-trip";
        ++tried;
    }
    EXPECT_GT(tried, 60000);
    EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace varnock
