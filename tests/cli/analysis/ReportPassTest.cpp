// `report`'s aggregates: a frame's bits on the wire, the time grid and its
// timelines, the fault timeline and the bus load, fed as the page's one
// pass feeds them.

#include "analysis/ReportPass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "analysis/FrameBits.h"
#include "analysis/J1939FeedLines.h"
#include "dbc/DbcCatalog.h"
#include "dbc/DbcReader.h"
#include "report/Page.h"
#include "text/OutputBuffer.h"
#include "varnock/PgnNameTable.h"

namespace varnock::cli {
namespace {

// ---- the bits of a frame, worked out a bit at a time ----

using Bits = std::vector<int>;

void Append(Bits& bits, std::uint64_t value, int count) {
    for (int i = count - 1; i >= 0; --i) bits.push_back(static_cast<int>((value >> i) & 1));
}

// The stuff bits a sender inserts in `bits` (SOF first).
int Stuffed(const Bits& bits) {
    int stuffed = 0, run = 0, last = -1;
    for (const int bit : bits) {
        run = bit == last ? run + 1 : 1;
        last = bit;
        if (run == 5) {
            ++stuffed;
            last = 1 - bit;  // the stuff bit, which counts towards the next five
            run = 1;
        }
    }
    return stuffed;
}

std::uint16_t Crc15(const Bits& bits) {
    std::vector<std::uint8_t> packed((bits.size() + 7) / 8, 0);
    for (std::size_t i = 0; i < bits.size(); ++i) {
        if (bits[i] != 0)
            packed[i / 8] = static_cast<std::uint8_t>(packed[i / 8] | 0x80 >> (i % 8));
    }
    return CanCrc15(packed, bits.size());
}

int ReferenceClassic(const WireFrame& f) {
    Bits bits{0};  // SOF
    if (f.Extended) {
        Append(bits, f.Id >> 18, 11);
        Append(bits, 3, 2);  // SRR, IDE
        Append(bits, f.Id & 0x3FFFF, 18);
        Append(bits, f.Remote ? 1 : 0, 1);
        Append(bits, 0, 2);  // r1, r0
    } else {
        Append(bits, f.Id, 11);
        Append(bits, f.Remote ? 1 : 0, 1);
        Append(bits, 0, 2);  // IDE, r0
    }
    Append(bits, f.Length, 4);
    if (!f.Remote) {
        for (std::size_t i = 0; i < std::min<std::size_t>(f.Length, 8); ++i)
            Append(bits, f.Data[i], 8);
    }
    Append(bits, Crc15(bits), 15);
    return static_cast<int>(bits.size()) + Stuffed(bits) + 10 + 3;
}

TEST(FrameBitsTest, ClassicFramesAsASenderShiftsThemOut) {
    // Every bit of this frame is dominant: from SOF to the end of the CRC,
    // 34 zeros, stuffed after every fifth.
    const WireFrame zeros{0, false, false, false, 0, {}};
    EXPECT_EQ(FrameBits(zeros), 34u + 6 + 10 + 3);
    // Without any stuffing an 8-byte frame is 111 bits (11-bit) or 131
    // (29-bit); the stuff bits of a frame are at most (g + 8n - 1) / 4 of its
    // g + 8n stuffed bits, g = 34 or 54.
    // The counter, which keeps the headers it has seen, must agree whether
    // a header is new, kept, or pushed out by another: half the identifiers
    // come from a pool larger than its table.
    std::mt19937 random(1939);
    std::vector<std::uint32_t> pool(400);
    for (std::uint32_t& id : pool) id = static_cast<std::uint32_t>(random());
    FrameBitCounter counter;
    std::array<std::uint8_t, 8> data{};
    for (int i = 0; i < 20000; ++i) {
        WireFrame f;
        f.Extended = (random() & 1) != 0;
        const std::uint32_t id =
            random() % 2 == 0 ? pool[random() % pool.size()] : static_cast<std::uint32_t>(random());
        f.Id = id & (f.Extended ? 0x1FFFFFFF : 0x7FF);
        f.Remote = random() % 10 == 0;
        f.Length = static_cast<std::uint8_t>(random() % 9);
        // Runs of equal bits, where stuffing happens, as often as random bytes.
        for (std::uint8_t& byte : data) {
            const unsigned pick = random() % 4;
            byte = pick == 0 ? 0 : pick == 1 ? 0xFF : static_cast<std::uint8_t>(random());
        }
        f.Data = data;
        const unsigned bits = FrameBits(f);
        ASSERT_EQ(bits, static_cast<unsigned>(ReferenceClassic(f)))
            << std::hex << f.Id << " ext " << f.Extended << " len " << int(f.Length);
        ASSERT_EQ(counter.Bits(f), bits) << std::hex << f.Id << " at frame " << std::dec << i;
        const unsigned stuffed = (f.Extended ? 54u : 34u) + (f.Remote ? 0u : 8u * f.Length);
        EXPECT_GE(bits, stuffed + 13);
        EXPECT_LE(bits, stuffed + 13 + (stuffed - 1) / 4);
    }
}

TEST(FrameBitsTest, CrcIsCan15) {
    // The CRC of a single 1 bit is the polynomial; of zeros, zero.
    const std::array<std::uint8_t, 1> one{0x80};
    EXPECT_EQ(CanCrc15(one, 1), 0x4599);
    const std::array<std::uint8_t, 2> none{0, 0};
    EXPECT_EQ(CanCrc15(none, 16), 0);
}

TEST(FrameBitsTest, FdFramesCountTheirFixedStuffBitsAndPadding) {
    std::array<std::uint8_t, 64> data{};
    data.fill(0x55);  // alternating: no stuff bit in the data
    // 29-bit: 41 bits to the DLC, the data, the stuff count and CRC-17 (up
    // to 16 bytes) with 6 fixed stuff bits or CRC-21 with 7, then 13.
    WireFrame f{0x18FEF100, true, false, true, 8, data};
    const unsigned eight = FrameBits(f);
    f.Length = 64;
    const unsigned sixtyFour = FrameBits(f);
    EXPECT_EQ(sixtyFour - eight, 56u * 8 + (25 + 7) - (21 + 6));
    // A length between the DLC's sizes is padded up to the next: 13 is 16.
    f.Length = 13;
    const unsigned thirteen = FrameBits(f);
    f.Length = 16;
    EXPECT_EQ(thirteen, FrameBits(f));
    // The header's own stuff bits are the same in both.
    EXPECT_GE(eight, 41u + 64 + 21 + 6 + 13);
}

// ---- the grid and its timelines ----

// A bucket's values as the signal series keep them: the first and last in
// the order they came, which is not the buckets' where time goes back.
struct MinMax {
    double First = 0, Min = 0, Max = 0, Last = 0;
    int FirstAt = 0, LastAt = 0;
    void Merge(const MinMax& other) {
        if (other.FirstAt < FirstAt) {
            First = other.First;
            FirstAt = other.FirstAt;
        }
        if (other.LastAt > LastAt) {
            Last = other.Last;
            LastAt = other.LastAt;
        }
        Min = std::min(Min, other.Min);
        Max = std::max(Max, other.Max);
    }
};

TEST(TimeGridTest, BucketsMergedAsTheGridWidensHoldWhatTheSamplesGive) {
    // Times that mostly go forward, now and then back (a second file of the
    // same bus), over a span that widens the buckets many times.
    std::mt19937 random(26);
    TimeGrid grid;
    Buckets<MinMax> timeline;
    Runs runs;
    std::vector<std::pair<double, double>> samples;
    double t = 1634254884.935126;
    for (int i = 0; i < 50000; ++i) {
        t += static_cast<double>(random() % 1000) * 1e-4;
        double at = t;
        if (random() % 500 == 0) at -= static_cast<double>(random() % 100) * 0.5;  // back
        const double value = static_cast<double>(static_cast<int>(random() % 2001) - 1000);
        samples.emplace_back(at, value);
        const std::int64_t bucket = grid.Place(at);
        bool fresh;
        MinMax& cell = timeline.At(bucket, grid.Level(), fresh);
        const MinMax sample{value, value, value, value, i, i};
        if (fresh) cell = sample;
        cell.Merge(sample);
        if (i % 7 == 0) runs.Add(bucket, grid.Level());
    }
    timeline.CatchUp(grid.Level());
    runs.CatchUp(grid.Level());
    ASSERT_GT(grid.Level(), TimeGrid::kFirstLevel + 5);
    EXPECT_LT(grid.High() - grid.Low(), TimeGrid::kMaxBuckets);
    // Worked out again from the samples, at the grid's last level.
    std::map<std::int64_t, MinMax> expected;
    std::set<std::int64_t> on;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto [at, value] = samples[i];
        const std::int64_t bucket = grid.IndexOf(at);
        ASSERT_GE(bucket, grid.Low());
        ASSERT_LE(bucket, grid.High());
        const int place = static_cast<int>(i);
        const MinMax sample{value, value, value, value, place, place};
        auto [cell, fresh] = expected.try_emplace(bucket, sample);
        if (!fresh) cell->second.Merge(sample);
        if (i % 7 == 0) on.insert(bucket);
    }
    ASSERT_EQ(timeline.Entries().size(), expected.size());
    auto want = expected.begin();
    for (const auto& entry : timeline.Entries()) {
        EXPECT_EQ(entry.Index, want->first);
        EXPECT_EQ(entry.Value.First, want->second.First);
        EXPECT_EQ(entry.Value.Min, want->second.Min);
        EXPECT_EQ(entry.Value.Max, want->second.Max);
        EXPECT_EQ(entry.Value.Last, want->second.Last);
        ++want;
    }
    std::set<std::int64_t> covered;
    for (const Runs::Run& run : runs.Entries()) {
        for (std::int64_t i = run.First; i <= run.Last; ++i) covered.insert(i);
    }
    EXPECT_EQ(covered, on);
    for (std::size_t i = 1; i < runs.Entries().size(); ++i) {
        EXPECT_GT(runs.Entries()[i].First, runs.Entries()[i - 1].Last + 1);  // apart, sorted
    }
}

TEST(TimeGridTest, TwoGridsJoinedAreOneThatHoldsTheTimesOfBoth) {
    // The signals' grid places the frames' times and is made coarser now
    // and then; the timelines' grid places the same times and, in the
    // second round, a few of its own (a message's, early or late). Joined,
    // whichever way, both are one grid at the coarser level that holds
    // every time: without times of its own, the grid that did all of it.
    for (const bool ownTimes : {false, true}) {
        for (const bool fromTimelines : {true, false}) {
            std::mt19937 random(27);
            TimeGrid timelines, signals, whole;
            std::vector<double> placed;
            double t = 1634254884.935126;
            for (int i = 0; i < 20000; ++i) {
                t += static_cast<double>(random() % 1000) * 1e-4;
                placed.push_back(t);
                for (TimeGrid* grid : {&timelines, &signals, &whole}) grid->Place(t);
                if (i % 5000 == 4999) {
                    signals.Coarsen();
                    whole.Coarsen();
                }
                if (ownTimes && (i == 3 || i == 15000)) {
                    placed.push_back(i == 3 ? t - 100 : t + 4000);
                    timelines.Place(placed.back());
                }
            }
            const int level = std::max(timelines.Level(), signals.Level());
            TimeGrid& joined = fromTimelines ? timelines : signals;
            joined.Join(fromTimelines ? signals : timelines);
            EXPECT_EQ(timelines.Level(), signals.Level());
            EXPECT_EQ(timelines.Low(), signals.Low());
            EXPECT_EQ(timelines.High(), signals.High());
            EXPECT_EQ(timelines.Origin(), signals.Origin());
            EXPECT_GE(joined.Level(), level);
            EXPECT_LT(joined.High() - joined.Low(), TimeGrid::kMaxBuckets);
            EXPECT_EQ(joined.First(), *std::min_element(placed.begin(), placed.end()));
            EXPECT_EQ(joined.Last(), *std::max_element(placed.begin(), placed.end()));
            for (const double at : placed) {
                ASSERT_GE(joined.IndexOf(at), joined.Low());
                ASSERT_LE(joined.IndexOf(at), joined.High());
            }
            if (!ownTimes) {
                EXPECT_EQ(joined.Level(), whole.Level());
                EXPECT_EQ(joined.Low(), whole.Low());
                EXPECT_EQ(joined.High(), whole.High());
            }
        }
    }
}

TEST(TimeGridTest, HostileTimesStayOnTheGrid) {
    TimeGrid grid;
    for (const double t : {0.0, 1e300, -1e300, 1e-300, 5.0}) {
        const std::int64_t bucket = grid.Place(t);
        EXPECT_GE(bucket, grid.Low());
        EXPECT_LE(bucket, grid.High());
    }
    EXPECT_LT(grid.High() - grid.Low(), TimeGrid::kMaxBuckets);
}

TEST(SignalSeriesTest, OrderKeysOrderAsTheValuesAndGiveTheBitsBack) {
    dbc::Signal s;
    const auto check = [&](std::vector<std::uint64_t> bits, auto value) {
        std::sort(bits.begin(), bits.end(), [&](std::uint64_t a, std::uint64_t b) {
            return OrderKey(s, a) < OrderKey(s, b);
        });
        for (std::size_t i = 0; i < bits.size(); ++i) {
            EXPECT_EQ(BitsOfKey(s, OrderKey(s, bits[i])), bits[i]);
            if (i > 0) {
                EXPECT_LE(value(bits[i - 1]), value(bits[i]));
            }
        }
    };
    s.Signed = true;
    s.Factor.Value = -0.5;
    check({0, 1, 5, static_cast<std::uint64_t>(-3), static_cast<std::uint64_t>(-128), 127},
          [](std::uint64_t b) { return -0.5 * static_cast<double>(static_cast<std::int64_t>(b)); });
    s.Signed = false;
    s.Factor.Value = 2;
    check({0, 1, 0xFFFFFFFFFFFFFFFF, 1u << 31},
          [](std::uint64_t b) { return 2 * static_cast<double>(b); });
    s.Type = dbc::ValueType::Float32;
    s.Factor.Value = 1;
    const auto f = [](float v) { return std::uint64_t{std::bit_cast<std::uint32_t>(v)}; };
    check({f(-2.5f), f(0.0f), f(1e-30f), f(-1e30f), f(3.0f)},
          [](std::uint64_t b) { return std::bit_cast<float>(static_cast<std::uint32_t>(b)); });
}

// ---- the pass ----

std::vector<std::pair<std::int64_t, std::int64_t>> RunsOf(const Runs& runs) {
    std::vector<std::pair<std::int64_t, std::int64_t>> out;
    for (const Runs::Run& run : runs.Entries()) out.emplace_back(run.First, run.Last);
    return out;
}

TEST(ReportPassTest, FaultRunsLastWhileTheSourcesMessagesListThem) {
    const FrameFilter filter;
    ReportPass pass(filter, BitRates{}, nullptr, SignalPatterns{}, true);
    // DM1 from 0x00 once a second: SPN 100 FMI 1 listed at 0-2 s, not at
    // 3 s (no code), again at 4 s; the amber lamp on at 0-1 s. From 0x03,
    // SPN 200 FMI 3 once, at 2 s.
    FeedLines(pass, {{
                        "(0.000000) can0 18FECA00#0400640001FFFFFF",
                        "(1.000000) can0 18FECA00#0400640001FFFFFF",
                        "(2.000000) can0 18FECA00#0000640001FFFFFF",
                        "(2.000000) can0 18FECA03#0000C80003FFFFFF",
                        "(3.000000) can0 18FECA00#0000000000FFFFFF",
                        "(4.000000) can0 18FECA00#0000640001FFFFFF",
                        "(4.500000) can0 18FEF100#FFFFFFFFFFFFFFFF",
                    }});
    pass.End();
    const TimeGrid& grid = pass.Grid();
    const auto bucket = [&](double t) { return grid.IndexOf(t); };
    std::map<std::uint32_t, std::vector<std::pair<std::int64_t, std::int64_t>>> runs;
    for (const auto& code : pass.Faults().Codes()) {
        runs[code->Spn == FaultTimeline::kLampSpn ? 1000 + code->Fmi : code->Spn] =
            RunsOf(code->Active);
    }
    using R = std::vector<std::pair<std::int64_t, std::int64_t>>;
    EXPECT_EQ(runs[100], (R{{bucket(0), bucket(2)}, {bucket(4), bucket(4)}}));
    EXPECT_EQ(runs[200], (R{{bucket(2), bucket(2)}}));
    EXPECT_EQ(runs[1002], (R{{bucket(0), bucket(1)}}));  // AWL
    EXPECT_EQ(runs.size(), 3u);
    // Heard: the engine from its first frame to its last.
    const auto nodes = pass.Heard().Nodes();
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0]->Sa, 0);
    const Runs& heard = nodes[0]->Heard;
    EXPECT_EQ(heard.Entries().front().First, bucket(0));
    EXPECT_EQ(heard.Entries().back().Last, bucket(4.5));
}

TEST(ReportPassTest, BusLoadCountsEachFramesBitsPerBusAndSecond) {
    const FrameFilter filter;
    BitRates rates;
    rates.ByName.emplace_back("can1", 500000);
    ReportPass pass(filter, rates, nullptr, SignalPatterns{}, true);
    std::vector<std::string> lines;
    // can0: 100 frames in its first second, 10 in its second; can1: one frame.
    for (int i = 0; i < 100; ++i)
        lines.push_back("(10." + std::to_string(100 + i * 5) + ") can0 0CF00400#0000000000000000");
    for (int i = 0; i < 10; ++i)
        lines.push_back("(11." + std::to_string(100 + i * 50) + ") can0 0CF00400#0000000000000000");
    lines.push_back("(11.900000) can1 123#");
    lines.push_back("(11.950000) can0 20000080#0000000000000000");  // an error frame
    std::vector<std::string_view> views(lines.begin(), lines.end());
    FeedLines(pass, {views});
    pass.End();
    WireFrame frame{0x0CF00400, true, false, false, 8, {}};
    const std::array<std::uint8_t, 8> zeros{};
    frame.Data = zeros;
    const std::uint64_t bits = FrameBits(frame);
    const auto& buses = pass.Load().Buses();
    ASSERT_EQ(buses.size(), 2u);
    const BusLoad::Bus& can0 = *buses[0];
    EXPECT_EQ(can0.Name, "can0");
    EXPECT_EQ(can0.BitRate, 250000u);
    EXPECT_EQ(can0.Frames, 110u);
    EXPECT_EQ(can0.ErrorFrames, 1u);
    EXPECT_EQ(can0.Bits, 110 * bits);
    EXPECT_DOUBLE_EQ(can0.PeakLoad(), 100.0 * 100 * static_cast<double>(bits) / 250000);
    EXPECT_EQ(can0.PeakAt(), 10.0);
    std::uint64_t bucketBits = 0;
    for (const auto& entry : can0.Timeline.Entries()) bucketBits += entry.Value.Bits;
    EXPECT_EQ(bucketBits, can0.Bits);
    EXPECT_EQ(buses[1]->BitRate, 500000u);
    EXPECT_EQ(buses[1]->Bits, FrameBits({0x123, false, false, false, 0, {}}));
    EXPECT_EQ(pass.Totals().ErrorFrames, 1u);
    EXPECT_EQ(pass.Totals().Standard, 1u);
    EXPECT_EQ(pass.Totals().Extended, 110u);
}

// ---- the page, read on one thread or on three ----

TEST(ReportPassTest, ThreadedPassWritesThePageOfOneThread) {
    // Two inputs, many batches of lines for the second threads: two buses,
    // DM1s single and by BAM, times that go back, 11-bit frames, an error
    // frame, lines of no format, and frames of a DBC's messages, whose
    // signals the third thread reads on a grid of its own. The grid widens
    // as the log goes on, and the signals' buckets fill past their bound.
    dbc::Catalog catalog;
    dbc::DbcResult dbc = dbc::ReadDbcText(
        "BO_ 2364540158 EEC1: 8 Engine\n"
        " SG_ Speed : 24|16@1+ (0.125,0) [0|8031.875] \"rpm\" Vector__XXX\n"
        " SG_ Torque : 16|8@1+ (1,-125) [-125|125] \"%\" Vector__XXX\n"
        "BO_ 2566844926 CCVS1: 8 Cab\n"
        " SG_ WheelSpeed : 8|16@1+ (0.00390625,0) [0|250.996] \"km/h\" Vector__XXX\n"
        "BO_ 1024 Plain: 2 Other\n"
        " SG_ Level : 0|16@1- (0.5,0) [0|0] \"V\" Vector__XXX\n"
        "BA_DEF_ \"ProtocolType\" STRING;\n"
        "BA_ \"ProtocolType\" \"J1939\";\n",
        "t.dbc");
    ASSERT_TRUE(dbc.Db) << dbc.Error;
    catalog.Add(std::move(dbc.Db));
    catalog.Seal();
    std::vector<std::string> texts[2];
    std::mt19937 random(26);
    double t = 1634254884.0;
    for (int input = 0; input < 2; ++input) {
        for (int i = 0; i < 30000; ++i) {
            t += static_cast<double>(random() % 4000) * 1e-6;
            const double at = random() % 3000 == 0 ? t - 2.5 : t;  // now and then back
            const char* const bus = random() % 3 == 0 ? "can1" : "can0";
            char line[256];
            const auto pick = static_cast<unsigned>(random() % 20);
            const auto byte = [&] { return static_cast<unsigned>(random() % 256); };
            if (pick == 0) {  // a DM1 with one code, its lamp now and then on
                std::snprintf(line, sizeof line, "(%.6f) %s 18FECA00#%02X00%02X0001FFFFFF", at, bus,
                              random() % 2 == 0 ? 0x04u : 0u, 100 + byte() % 3);
            } else if (pick == 1) {  // a BAM of a DM1 with two codes, and its packets
                std::snprintf(line, sizeof line, "(%.6f) %s 1CECFF03#200A0002FFCAFE00", at, bus);
                texts[input].emplace_back(line);
                std::snprintf(line, sizeof line, "(%.6f) %s 1CEBFF03#0100FF64000101C8", at + 0.05,
                              bus);
                texts[input].emplace_back(line);
                std::snprintf(line, sizeof line, "(%.6f) %s 1CEBFF03#02000302FFFFFFFF", at + 0.1,
                              bus);
            } else if (pick == 2) {
                std::snprintf(line, sizeof line, "(%.6f) %s 400#%02X%02X", at, bus, byte(), byte());
            } else if (pick == 3 && i % 97 == 0) {
                std::snprintf(line, sizeof line, "(%.6f) %s 20000080#0000000000000000", at, bus);
            } else if (pick == 4 && i % 89 == 0) {
                std::snprintf(line, sizeof line, "no frame here %d", i);
            } else if (pick == 5) {  // CAN FD: more data bytes than a classic frame
                std::string hex;
                const int size = random() % 2 == 0 ? 20 : 64;
                for (int b = 0; b < size; ++b) hex += "0123456789ABCDEF"[byte() % 16];
                hex += hex;
                std::snprintf(line, sizeof line, "(%.6f) %s 18FEF2%02X##1%s", at, bus, byte() % 4,
                              hex.c_str());
            } else {
                const unsigned id = pick < 12 ? 0x0CF00400u : 0x18FEF100u | (byte() % 4);
                std::snprintf(line, sizeof line, "(%.6f) %s %08X#%02X%02X%02X%02X%02X%02X%02X%02X",
                              at, bus, id, byte(), byte(), byte(), byte(), byte(), byte(), byte(),
                              byte());
            }
            texts[input].emplace_back(line);
        }
    }
    PgnNameTable names;
    names.Fill();
    const auto page = [&](bool threaded, const dbc::Catalog* withCatalog) {
        const FrameFilter filter;
        BitRates rates;
        rates.ByName.emplace_back("can1", 500000);
        ReportPass pass(filter, rates, withCatalog, SignalPatterns{}, threaded);
        // Each line read from one buffer, written over by the next as the
        // reader's is: what a second thread reads late must be a copy.
        std::string buffer;
        for (const std::vector<std::string>& text : texts) {
            LogLineRecogniser recogniser;
            pass.BeginInput("bus.log");
            std::uint64_t number = 1;
            for (const std::string& line : text) {
                buffer.assign(line);
                pass.Line(InputLine{buffer, "\n"}, number++, recogniser.Recognise(buffer));
            }
        }
        std::string written;
        OutputBuffer out(written);
        report::WritePage(out, pass, report::PageSettings{}, names, withCatalog);
        out.Flush();
        return written;
    };
    const std::array<const dbc::Catalog*, 2> catalogs = {nullptr, &catalog};
    for (const dbc::Catalog* withCatalog : catalogs) {
        const std::string serial = page(false, withCatalog);
        EXPECT_NE(serial.find("can1"), std::string::npos);
        if (withCatalog != nullptr) {
            for (const char* signal : {"WheelSpeed", "Speed", "Level"})
                EXPECT_NE(serial.find(signal), std::string::npos) << signal;
        }
        EXPECT_TRUE(serial == page(true, withCatalog))
            << (withCatalog ? "with" : "without") << " the DBC";
    }
}

}  // namespace
}  // namespace varnock::cli
