// Vector BLF logs read object by object: the frame objects, times, containers
// and what lies between them, and damaged files. The files are packed here in
// the layouts of cli/src/logs/BlfObjects.h.

#include "logs/Blf.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "TestEnvironment.h"
#include "logs/Input.h"

namespace varnock::cli {
namespace {

using namespace std::string_literals;

std::string Le(std::uint64_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (const int v : values) out += static_cast<char>(v);
    return out;
}

std::string Counting(int from, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += static_cast<char>(from + i);
    return out;
}

constexpr std::uint32_t kExt = 0x80000000;

struct ObjectSpec {
    std::uint32_t type;
    std::string body;
    std::uint64_t stamp = 0;
    int version = 1;
    std::uint32_t flags = 2;  // 1 ns
    bool aligned = false;     // padded to a multiple of 4, not by its size modulo 4
};

std::string Object(const ObjectSpec& o) {
    const std::size_t header = o.version == 2 ? 40 : 32;
    const std::size_t size = header + o.body.size();
    std::string out = "LOBJ" + Le(header, 2) + Le(static_cast<std::uint64_t>(o.version), 2) +
                      Le(size, 4) + Le(o.type, 4) + Le(o.flags, 4) + Le(0, 4) + Le(o.stamp, 8);
    if (o.version == 2) out += Le(0, 8);
    out.resize(header);
    out += o.body;
    return out + std::string(o.aligned ? (4 - size % 4) % 4 : size % 4, '\0');
}

std::string CanMessage(int channel, int flags, int dlc, std::uint32_t id, std::string data) {
    data.resize(8);
    return Le(static_cast<std::uint64_t>(channel), 2) + Bytes({flags, dlc}) + Le(id, 4) + data;
}

std::string CanFd(int channel, int flags, int dlc, std::uint32_t id, int fdFlags,
                  std::string data) {
    const auto valid = static_cast<int>(data.size());
    data.resize(64);
    return Le(static_cast<std::uint64_t>(channel), 2) + Bytes({flags, dlc}) + Le(id, 4) + Le(0, 4) +
           Bytes({0, fdFlags, valid}) + std::string(5, '\0') + data;
}

std::string CanFd64(int channel, int dlc, std::uint32_t id, std::uint32_t flags, int dir,
                    const std::string& data) {
    std::string fixed = Bytes({channel, dlc, static_cast<int>(data.size()), 0}) + Le(id, 4) +
                        Le(0, 4) + Le(flags, 4) + std::string(16, '\0') + Le(0, 2) +
                        Bytes({dir, 0}) + Le(0, 4);
    return fixed + data;
}

std::string Zlib(const std::string& data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size,
             reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()));
    out.resize(size);
    return out;
}

// `data` as gzip writes it.
std::string Gzip(const std::string& data) {
    z_stream z{};
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// A log container of `payload` as its header says: compression `method`,
// `unpacked` bytes of data.
std::string RawContainer(int method, std::uint64_t unpacked, const std::string& payload) {
    const std::size_t size = 32 + payload.size();
    return "LOBJ" + Le(16, 2) + Le(1, 2) + Le(size, 4) + Le(10, 4) +
           Le(static_cast<std::uint64_t>(method), 2) + std::string(6, '\0') + Le(unpacked, 4) +
           std::string(4, '\0') + payload + std::string(size % 4, '\0');
}

std::string Container(const std::string& data, bool zlib) {
    return RawContainer(zlib ? 2 : 0, data.size(), zlib ? Zlib(data) : data);
}

// The file header with the start time as a SYSTEMTIME (all zero: none).
std::string Header(std::array<int, 8> start = {}, std::uint32_t size = 144) {
    std::string out = "LOGG" + Le(size, 4) + std::string(32, '\0');
    for (const int field : start) out += Le(static_cast<std::uint64_t>(field), 2);
    out += std::string(16, '\0');
    out.resize(144, '\0');
    return out;
}

// The objects' stream in containers of `containerData` bytes, zlib and stored by turns.
std::string File(const std::string& stream, std::size_t containerData = 1 << 20,
                 std::array<int, 8> start = {}) {
    std::string out = Header(start);
    for (std::size_t at = 0, n = 0; at < stream.size(); at += containerData, ++n)
        out += Container(stream.substr(at, containerData), n % 2 == 0);
    return out;
}

struct Reading {
    std::vector<std::string> frames;  // "number text"
    std::vector<LogLine> lines;       // their views cleared: see times and ifaces
    std::vector<std::string> times;
    std::vector<std::string> ifaces;
    std::string problem;
    std::vector<std::string> damages;  // the containers passed over, in order
    std::vector<BlfSkipped> skipped;
    std::uint64_t skippedElse = 0;
    std::uint64_t inflatedAhead = 0;
};

enum class Ahead : std::uint8_t { Default, On, Off };

// Reads `file` (which starts with LOGG) handed over `chunk` bytes at a time,
// the frames' lines written or not.
Reading Read(std::string_view file, std::size_t chunk = 1 << 20, bool lines = true,
             Ahead ahead = Ahead::Default) {
    BlfReader reader;
    reader.WriteLines(lines);
    if (ahead != Ahead::Default) reader.InflateAhead(ahead == Ahead::On);
    std::string_view rest = file.substr(std::min(chunk, file.size()));
    reader.Start(file.substr(0, chunk), [&](char* into, std::size_t room) {
        const std::size_t n = std::min({room, chunk, rest.size()});
        std::memcpy(into, rest.data(), n);
        rest.remove_prefix(n);
        return static_cast<long>(n);
    });
    Reading out;
    BlfFrame frame;
    for (;;) {
        while (reader.Next(frame)) {
            out.frames.push_back(std::to_string(frame.number) + " " + std::string(frame.text));
            out.times.emplace_back(frame.line.frame.time);
            out.ifaces.emplace_back(frame.line.frame.iface);
            out.lines.push_back(frame.line);
            out.lines.back().frame.time = out.lines.back().frame.iface = {};
        }
        if (reader.Damage().empty()) break;
        out.damages.emplace_back(reader.Damage());
    }
    out.problem = reader.Problem();
    out.skipped.assign(reader.Skipped().begin(), reader.Skipped().end());
    out.skippedElse = reader.SkippedElse();
    out.inflatedAhead = reader.InflatedAhead();
    return out;
}

// The time zone for one test: a POSIX rule, which needs no zone files.
class Zone {
public:
    explicit Zone(const char* zone) {
        if (const char* saved = std::getenv("TZ")) saved_ = saved;
        SetEnvironment("TZ", zone);
        tzset();
    }
    ~Zone() {
        if (saved_.empty()) {
            UnsetEnvironment("TZ");
        } else {
            SetEnvironment("TZ", saved_.c_str());
        }
        tzset();
    }

private:
    std::string saved_;
};

TEST(BlfTest, EachFrameObjectIsALineThatReadsBackAsTheSameFrame) {
    struct Case {
        ObjectSpec object;
        std::string text;
    };
    const Case cases[] = {
        {{1, CanMessage(1, 0, 8, kExt | 0x0CF00400, "\x11\x22\x33\x44\x55\x66\x77\x88"), 5001},
         "(0.000005) 1 0CF00400#1122334455667788 R"},
        {{1, CanMessage(1, 0x80, 3, kExt | 0x18EA00F9, ""), 0}, "(0.000000) 1 18EA00F9#R3 R"},
        {{1, CanMessage(1, 0x80, 0, kExt | 0x18EA00F9, "")}, "(0.000000) 1 18EA00F9#R R"},
        {{1, CanMessage(12, 0x01, 2, 0x123, "\x01\x02")}, "(0.000000) 12 123#0102 T"},
        // A DLC over 8 on classic CAN means 8 bytes.
        {{1, CanMessage(1, 0, 12, kExt | 0x18FEF100, "ABCDEFGH")},
         "(0.000000) 1 18FEF100#4142434445464748 R"},
        {{86, CanMessage(2, 0, 1, kExt | 0x18FEF100, "\xFF") + std::string(8, '\x7F')},
         "(0.000000) 2 18FEF100#FF R"},
        {{100, CanFd(1, 0, 15, kExt | 0x18FEF1F9, 0x03, Counting(0, 64))},
         "(0.000000) 1 18FEF1F9##1" +
             std::string("000102030405060708090A0B0C0D0E0F101112131415161718"
                         "191A1B1C1D1E1F202122232425262728292A2B2C2D2E2F30"
                         "3132333435363738393A3B3C3D3E3F R")},
        // A classic frame logged as a CAN FD object, and a remote one; CAN FD
        // has no remote frames.
        {{100, CanFd(1, 0x01, 2, kExt | 0x18FEF1F9, 0, "\xAA\xBB")},
         "(0.000000) 1 18FEF1F9#AABB T"},
        {{100, CanFd(1, 0x80, 2, kExt | 0x18EA00F9, 0, "")}, "(0.000000) 1 18EA00F9#R2 R"},
        {{100, CanFd(1, 0x80, 1, kExt | 0x18FEF1F9, 0x01, "\x01")}, "(0.000000) 1 18FEF1F9##001 R"},
        {{101, CanFd64(3, 9, kExt | 0x18DA00F9, 0x1000 | 0x4000, 1, Counting(0x40, 12)), 0, 2},
         "(0.000000) 3 18DA00F9##2404142434445464748494A4B T"},
        {{101, CanFd64(3, 4, kExt | 0x18EA00F9, 0x0010, 0, "")}, "(0.000000) 3 18EA00F9#R4 R"},
        // A CAN FD frame's length is its DLC's: bytes past those stored are zero.
        {{100, CanFd(1, 0, 9, kExt | 0x18FEF1F9, 0x01, Counting(0, 15))},
         "(0.000000) 1 18FEF1F9##0000102030405060708090A0B R"},
        {{101, CanFd64(1, 10, kExt | 0x18FEF1F9, 0x1000, 0, Counting(0x10, 12))},
         "(0.000000) 1 18FEF1F9##0101112131415161718191A1B00000000 R"},
        {{2, Le(4, 2) + Le(0, 2)}, "(0.000000) 4 20000080#0000000000000000"},
        {{73, Le(1, 2) + std::string(30, '\0')}, "(0.000000) 1 20000080#0000000000000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Reading r = Read(File(Object(c.object)));
        ASSERT_EQ(r.frames, std::vector<std::string>{"1 " + c.text}) << r.problem;
        EXPECT_EQ(r.problem, "");
        // The frame as given is the frame its line reads as.
        LogLineRecogniser recogniser;
        const LogLine again = recogniser.Recognise(c.text);
        const CanFrame& f = r.lines[0].frame;
        const CanFrame& g = again.frame;
        ASSERT_EQ(again.kind, LineKind::Frame);
        EXPECT_EQ(r.lines[0].kind, LineKind::Frame);
        EXPECT_EQ(r.lines[0].format, LogFormat::CandumpLog);
        EXPECT_EQ(std::tie(f.id, f.extended, f.error, f.remote, f.fd, f.len, f.data, f.dir),
                  std::tie(g.id, g.extended, g.error, g.remote, g.fd, g.len, g.data, g.dir));
        EXPECT_EQ(r.ifaces[0], g.iface);
        EXPECT_EQ(r.times[0].substr(0, g.time.size()), g.time);  // cut to 6 decimals
        EXPECT_EQ(f.timeBase, TimeBase::Absolute);
        // Without its line, the same frame.
        const Reading bare = Read(File(Object(c.object)), 1 << 20, false);
        ASSERT_EQ(bare.frames, std::vector<std::string>{"1 "});
        const CanFrame& h = bare.lines[0].frame;
        EXPECT_EQ(std::tie(h.id, h.extended, h.error, h.remote, h.fd, h.len, h.data, h.dir,
                           h.timeBase, bare.lines[0].kind, bare.lines[0].format),
                  std::tie(f.id, f.extended, f.error, f.remote, f.fd, f.len, f.data, f.dir,
                           f.timeBase, r.lines[0].kind, r.lines[0].format));
        EXPECT_EQ(std::tie(bare.times, bare.ifaces), std::tie(r.times, r.ifaces));
    }
}

TEST(BlfTest, TimesAreTheStartInTheLocalZonePlusTheStamp) {
    VARNOCK_SKIP_WITHOUT_TZ_RULES();
    struct Case {
        const char* zone;
        std::array<int, 8> start;  // year, month, weekday, day, hour, minute, second, ms
        ObjectSpec object;
        std::string time;
    };
    const std::string frame = CanMessage(1, 0, 0, kExt | 0x18FEF100, "");
    const Case cases[] = {
        {"UTC0", {2021, 10, 5, 15, 0, 41, 24, 935}, {1, frame, 1'000'250}, "1634258484.936000250"},
        // 10 us stamps: 6 decimals; the milliseconds carry into the seconds.
        {"UTC0", {2021, 10, 5, 15, 0, 41, 24, 999}, {1, frame, 123, 1, 1}, "1634258485.000230"},
        {"UTC0",
         {2021, 10, 5, 15, 0, 41, 24, 0},
         {1, frame, 7'000'000'001},
         "1634258491.000000001"},
        // Berlin: winter and summer time; 02:30 on the day the clocks go back
        // is the earlier instant, on the day they go forward it never happens
        // and is read with the offset before the change.
        {"CET-1CEST,M3.5.0,M10.5.0/3",
         {2021, 12, 0, 1, 12, 0, 0, 0},
         {1, frame},
         "1638356400.000000000"},
        {"CET-1CEST,M3.5.0,M10.5.0/3",
         {2021, 7, 0, 1, 12, 0, 0, 0},
         {1, frame},
         "1625133600.000000000"},
        {"CET-1CEST,M3.5.0,M10.5.0/3",
         {2021, 10, 0, 31, 2, 30, 0, 0},
         {1, frame},
         "1635640200.000000000"},
        {"CET-1CEST,M3.5.0,M10.5.0/3",
         {2021, 3, 0, 28, 2, 30, 0, 0},
         {1, frame},
         "1616895000.000000000"},
        // No date, or none that exists: the times count from the start.
        {"UTC0", {}, {1, frame, 2'500'000'000}, "2.500000000"},
        {"UTC0", {2021, 2, 0, 30, 0, 0, 0, 0}, {1, frame, 5}, "0.000000005"},
        {"UTC0", {2021, 13, 0, 1, 0, 0, 0, 0}, {1, frame}, "0.000000000"},
        {"UTC0", {1969, 12, 0, 31, 0, 0, 0, 0}, {1, frame}, "0.000000000"},
        {"UTC0", {2021, 1, 0, 1, 0, 0, 0, 1000}, {1, frame}, "0.000000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        const Zone zone(c.zone);
        const Reading r = Read(File(Object(c.object), 1 << 20, c.start));
        ASSERT_EQ(r.lines.size(), 1u) << r.problem;
        EXPECT_EQ(r.times[0], c.time);
        // The line keeps 6 decimals, cut.
        const std::size_t point = c.time.find('.');
        EXPECT_EQ(r.frames[0].substr(0, point + 11), "1 (" + c.time.substr(0, point + 7) + ")");
    }
}

// A stream of frames and objects that are none, with both paddings.
std::string MixedStream(int frames) {
    std::string stream;
    for (int i = 0; i < frames; ++i) {
        const auto id = kExt | static_cast<std::uint32_t>(0x18FEF100 + i);
        stream += Object(
            {1, CanMessage(1, 0, i % 9, id, Counting(i, 8)), static_cast<std::uint64_t>(i) * 1000});
        if (i % 5 == 0) stream += Object({65, Counting('a', i % 7 + 1), 0, 1, 2, i % 10 == 0});
        if (i % 7 == 0) {
            stream += Object({100, CanFd(2, 0, 9, id, 1, Counting(i, 12)),
                              static_cast<std::uint64_t>(i), 2, 1, true});
        }
    }
    return stream;
}

TEST(BlfTest, ObjectsAcrossContainersAndReadsOfAnySize) {
    const std::string stream = MixedStream(60);
    const Reading whole = Read(File(stream));
    ASSERT_EQ(whole.problem, "");
    ASSERT_EQ(whole.frames.size(), 60u + 9);
    EXPECT_EQ(whole.frames[0], "1 (0.000000) 1 18FEF100# R");
    EXPECT_EQ(whole.frames[1], "3 (0.000000) 2 18FEF100##0000102030405060708090A0B R");
    for (const std::size_t container : {std::size_t{7}, std::size_t{100}, std::size_t{1000}}) {
        for (const std::size_t chunk : {std::size_t{1}, std::size_t{5}, std::size_t{4096}}) {
            SCOPED_TRACE(testing::Message()
                         << container << "-byte containers read " << chunk << " bytes at a time");
            const Reading r = Read(File(stream, container), chunk);
            EXPECT_EQ(r.problem, "");
            EXPECT_EQ(r.frames, whole.frames);
        }
    }
}

TEST(BlfTest, ObjectsThatAreNoFramesAreSkippedByTheirSizeAndCounted) {
    const std::string frame = Object({1, CanMessage(1, 0, 1, kExt | 0x18FEF100, "\x01")});
    std::string big(300'000, 'x');  // longer than a container and than what is kept of an object
    const std::string stream = frame + Object({96, big}) + frame +
                               Object({1, CanMessage(1, 0, 1, 1, "\x02"), 0, 3}) +
                               Object({96, "mark"}) + frame;
    // An object outside the containers, between them.
    const std::string outside = Object({1, CanMessage(1, 0, 0, 0x7FF, "")});
    const std::string file = File(stream, 65536) + outside + Container(frame, true);
    const Reading r = Read(file, 3000);
    EXPECT_EQ(r.problem, "");
    EXPECT_EQ(r.frames, (std::vector<std::string>{
                            "1 (0.000000) 1 18FEF100#01 R", "3 (0.000000) 1 18FEF100#01 R",
                            "6 (0.000000) 1 18FEF100#01 R", "8 (0.000000) 1 18FEF100#01 R"}));
    using Why = BlfSkipped::Why;
    ASSERT_EQ(r.skipped.size(), 3u);
    EXPECT_EQ(std::tie(r.skipped[0].type, r.skipped[0].why, r.skipped[0].count, r.skipped[0].first),
              std::make_tuple(96u, Why::NotAFrame, 2u, 2u));
    EXPECT_EQ(std::tie(r.skipped[1].type, r.skipped[1].why, r.skipped[1].first),
              std::make_tuple(1u, Why::UnknownHeader, 4u));
    EXPECT_EQ(std::tie(r.skipped[2].type, r.skipped[2].why, r.skipped[2].first),
              std::make_tuple(1u, Why::OutsideContainer, 7u));

    // Types past those told apart are only counted.
    std::string many;
    for (std::uint32_t type = 200; type < 220; ++type) many += Object({type, "...."});
    const Reading counted = Read(File(many));
    EXPECT_EQ(counted.skipped.size(), BlfReader::kSkippedTypes);
    EXPECT_EQ(counted.skippedElse, 20 - BlfReader::kSkippedTypes);
}

TEST(BlfTest, DamageEndsTheFramesWithWhereAndWhy) {
    const std::string frame = Object({1, CanMessage(1, 0, 1, kExt | 0x18FEF100, "\x01")});
    const std::string two = frame + frame;
    const std::string good = File(two);
    struct Case {
        std::string name;
        std::string file;
        std::size_t frames;
        std::string problem;
    };
    auto with = [](std::string file, std::size_t at, const std::string& bytes) {
        return file.replace(at, bytes.size(), bytes);
    };
    constexpr std::size_t kAny = 99;  // the frames inflated before the cut
    const Case cases[] = {
        {"header cut", good.substr(0, 50), 0, "offset 50: the file ends inside its BLF header"},
        {"header size", with(good, 4, Le(10, 4)), 0,
         "offset 4: a BLF file header of 10 bytes, less than the 72 bytes it holds"},
        {"header size beyond the file", with(good, 4, Le(0xFFFFFFFF, 4)), 0,
         "offset " + std::to_string(good.size()) + ": the file ends inside its BLF header"},
        {"no container", with(good, 144, "LOBX"), 0, "offset 144: no object (LOBJ) starts here"},
        {"container size", with(good, 144 + 8, Le(20, 4)), 0,
         "offset 144: a log container that gives its size as 20 bytes, less than its header"},
        {"file cut in a container", good.substr(0, good.size() - 10), kAny,
         "offset 144: the file ends inside this log container (a truncated file?)"},
        {"cut, and said to hold nothing",
         with(good, 144 + 24, Le(0, 4)).substr(0, good.size() - 10), 0,
         "offset 144: the file ends inside this log container (a truncated file?)"},
        {"junk after", Header() + Container(two, false) + "JUNKJUNK", 2,
         "offset 272: the file ends with bytes that are no object"},
        {"data ends in an object", File(two.substr(0, 60)), 1,
         "offset 144: the data ends inside object 2 (a truncated file?)"},
        {"object signature", File(frame + "LOBX" + frame.substr(4)), 1,
         "offset 144: in the log container here, object 2 does not start with LOBJ"},
        {"object size", File(frame + with(frame, 8, Le(12, 4))), 1,
         "offset 144: in the log container here, object 2 gives its size as 12 bytes, less than "
         "its header"},
        {"frame too short", File(frame + Object({100, CanMessage(1, 0, 1, 1, "")})), 1,
         "offset 144: in the log container here, object 2 (CAN FD message (type 100)) has 48 "
         "bytes, too few for one"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Reading r = Read(c.file, 7);
        if (c.frames != kAny) {
            EXPECT_EQ(r.frames.size(), c.frames);
        }
        EXPECT_EQ(r.problem.substr(0, c.problem.size()), c.problem) << r.problem;
        EXPECT_EQ(r.damages, std::vector<std::string>{});
    }
    // Padding after the last container is no damage.
    EXPECT_EQ(Read(Header() + Container(two, false) + std::string(3, '\0')).problem, "");
}

// A log container that is whole in the file but cannot be read is reported
// and passed over; reading goes on with the first object whose start is in
// the data after it. Every object that has a byte in a damaged container is
// lost, and no other; the numbers go on from the last object read.
TEST(BlfTest, ADamagedContainerIsPassedOverAndTheObjectsAfterItRead) {
    // Frames of 48 bytes, and an object of 217 (and a byte of padding) that
    // starts in container 4 of 100-byte containers and ends in container 6,
    // so that the next signature crosses into container 7.
    struct Placed {
        std::size_t begin, end;
        std::string text;  // empty for the object that is no frame
    };
    std::string stream;
    std::vector<Placed> objects;
    for (int i = 0; i < 20; ++i) {
        const std::size_t begin = stream.size();
        if (i == 10) {
            stream += Object({96, std::string(217 - 32, 'x')});
            objects.push_back({begin, begin + 217, ""});
            continue;
        }
        const auto id = static_cast<std::uint32_t>(0x18FEF100 + i);
        stream += Object({1, CanMessage(1, 0, 1, kExt | id, std::string(1, static_cast<char>(i)))});
        char text[40];
        std::snprintf(text, sizeof text, "(0.000000) 1 %08X#%02X R", id, static_cast<unsigned>(i));
        objects.push_back({begin, stream.size(), text});
    }
    ASSERT_EQ(objects[11].begin, 698u);
    ASSERT_EQ(stream.size(), 1130u);  // 12 containers, the last of 30 bytes
    constexpr std::size_t kData = 100;

    struct Kind {
        const char* name;
        std::string (*make)(const std::string& data);
        std::string reason;
    };
    const Kind kinds[] = {
        {"corrupt",
         [](const std::string& data) {
             std::string payload = Zlib(data);
             payload.replace(2, 4, "\xFF\xFF\xFF\xFF");
             return RawContainer(2, data.size(), payload);
         },
         "the log container's zlib data is corrupt"},
        {"inflates to more",
         [](const std::string& data) { return RawContainer(2, data.size() - 1, Zlib(data)); },
         "the log container's data inflates to more than the 99 bytes its header gives"},
        {"ends early",
         [](const std::string& data) {
             const std::string payload = Zlib(data);
             return RawContainer(2, data.size(), payload.substr(0, payload.size() / 2));
         },
         "the log container's zlib data ends early"},
        {"method", [](const std::string& data) { return RawContainer(1, data.size(), data); },
         "a log container compressed by method 1, which varnock-cli does not read (0 stored, 2 "
         "zlib)"},
        {"too large",
         [](const std::string& data) {
             return RawContainer(2, BlfReader::kMaxContainerData + 1, Zlib(data));
         },
         "a log container of 16777217 bytes, more than the 16 MiB varnock-cli reads at once"},
    };
    // The containers that are damaged, and of which kinds.
    struct Case {
        std::vector<std::size_t> damaged;
        std::vector<std::size_t> kinds;
    };
    const Case cases[] = {
        {{2}, {0}},
        {{2}, {1}},
        {{2}, {2}},
        {{2}, {3}},
        {{2}, {4}},
        {{4}, {0}},        // then a container with no object start, then a signature across two
        {{0}, {2}},        // the first
        {{2, 3}, {0, 3}},  // two in a row
        {{1, 9}, {4, 1}},  // two apart
        {{11}, {0}},       // the last
        {{4, 5, 6}, {1, 0, 2}},  // every container the long object touches
    };
    for (const Case& c : cases) {
        std::string file = Header();
        std::vector<std::string> damages;
        std::size_t last = 0;  // the offset of the last container
        for (std::size_t n = 0, at = 0; at < stream.size(); ++n, at += kData) {
            const std::string data = stream.substr(at, kData);
            last = file.size();
            const auto damaged = std::find(c.damaged.begin(), c.damaged.end(), n);
            if (damaged == c.damaged.end()) {
                file += Container(data, n % 2 == 0);
                continue;
            }
            const Kind& kind =
                kinds[c.kinds[static_cast<std::size_t>(damaged - c.damaged.begin())]];
            damages.push_back("offset " + std::to_string(file.size()) + ": " + kind.reason);
            file += kind.make(data);
        }
        std::vector<std::string> frames;
        std::uint64_t number = 0;
        for (const Placed& o : objects) {
            const bool lost = std::any_of(c.damaged.begin(), c.damaged.end(), [&](std::size_t n) {
                return o.begin < (n + 1) * kData && o.end > n * kData;
            });
            if (lost) continue;
            ++number;
            if (!o.text.empty()) frames.push_back(std::to_string(number) + " " + o.text);
        }
        for (const std::size_t chunk : {std::size_t{7}, std::size_t{1} << 20}) {
            for (const Ahead ahead : {Ahead::On, Ahead::Off}) {
                SCOPED_TRACE(testing::Message()
                             << damages.front() << ", and " << damages.size() - 1
                             << " more; reads of " << chunk << ", ahead " << (ahead == Ahead::On));
                const Reading r = Read(file, chunk, true, ahead);
                EXPECT_EQ(r.damages, damages);
                EXPECT_EQ(r.problem, "");
                EXPECT_EQ(r.frames, frames);
            }
        }
        // Cut short after the damage, the file still says so.
        if (c.damaged.back() != 11) {
            const Reading cut = Read(std::string_view(file).substr(0, file.size() - 10), 7);
            EXPECT_EQ(cut.damages, damages);
            EXPECT_EQ(cut.problem, "offset " + std::to_string(last) +
                                       ": the file ends inside this log container (a truncated "
                                       "file?)");
        }
    }
}

// A container inflated on the second thread gives what it gives inflated
// when it is come to, damaged or not, whatever the reads.
TEST(BlfTest, ContainersInflatedAheadReadTheSame) {
    if (!BlfReader::CanInflateAhead()) GTEST_SKIP() << "built without libdeflate";
    std::string zlibOnly = Header();
    const std::string stream = MixedStream(40);
    for (std::size_t at = 0; at < stream.size(); at += 150)
        zlibOnly += Container(stream.substr(at, 150), true);
    const std::string mixed = File(stream, 100);  // zlib and stored by turns
    auto with = [](std::string file, std::size_t at, const std::string& bytes) {
        return file.replace(at, bytes.size(), bytes);
    };
    // The third container (each object crosses into the next), damaged.
    std::size_t third = 144;
    for (int i = 0; i < 2; ++i) {
        const auto* size = reinterpret_cast<const unsigned char*>(zlibOnly.data() + third + 8);
        const std::size_t bytes = size[0] | size[1] << 8;
        third += bytes + bytes % 4;
    }
    ASSERT_EQ(zlibOnly.substr(third, 4), "LOBJ");
    const struct {
        const char* name;
        std::string file;
    } cases[] = {
        {"zlib", zlibOnly},
        {"zlib and stored", mixed},
        {"corrupt", with(zlibOnly, third + 32 + 2, "\xFF\xFF\xFF\xFF")},
        {"inflates to more", with(zlibOnly, third + 24, Le(10, 4))},
        {"cut in a container", zlibOnly.substr(0, third + 40)},
    };
    for (const auto& c : cases) {
        for (const std::size_t chunk : {std::size_t{64}, std::size_t{1} << 20}) {
            SCOPED_TRACE(testing::Message() << c.name << ", reads of " << chunk);
            const Reading off = Read(c.file, chunk, true, Ahead::Off);
            const Reading on = Read(c.file, chunk, true, Ahead::On);
            EXPECT_EQ(on.frames, off.frames);
            EXPECT_EQ(on.times, off.times);
            EXPECT_EQ(on.problem, off.problem);
            EXPECT_EQ(on.damages, off.damages);
            EXPECT_EQ(off.inflatedAhead, 0u);
            // Read whole, every container after the first is held when its
            // predecessor is loaded, and ahead unless it is stored.
            if (chunk > c.file.size()) {
                EXPECT_GT(on.inflatedAhead, 0u);
            }
        }
    }
    const Reading r = Read(zlibOnly, 1 << 20, true, Ahead::On);
    EXPECT_EQ(r.problem, "");
    EXPECT_EQ(r.frames.size(), 40u + 6);
}

// Cut anywhere, a file gives the frames before the cut and says why it ends.
TEST(BlfTest, EveryCutOfAFileEndsWithItsFramesSoFar) {
    const std::string file = File(MixedStream(12), 200);
    const Reading whole = Read(file);
    ASSERT_EQ(whole.problem, "");
    // Where a cut leaves a whole file: after a container, with or without its padding.
    std::vector<std::size_t> ends = {144};  // a file of no object is none the worse
    for (std::size_t at = 144; at < file.size();) {
        const auto* size = reinterpret_cast<const unsigned char*>(file.data() + at + 8);
        const std::size_t end = at + (size[0] | size[1] << 8 | size[2] << 16);
        for (std::size_t pad = 0; pad <= (end - at) % 4; ++pad) ends.push_back(end + pad);
        at = end + (end - at) % 4;
    }
    ASSERT_GT(ends.size(), 10u);
    std::size_t lastFrames = 0;
    for (std::size_t cut = 4; cut < file.size(); ++cut) {
        SCOPED_TRACE(cut);
        const Reading r = Read(std::string_view(file).substr(0, cut), 64);
        ASSERT_LE(r.frames.size(), whole.frames.size());
        EXPECT_TRUE(std::equal(r.frames.begin(), r.frames.end(), whole.frames.begin()));
        EXPECT_GE(r.frames.size(), lastFrames);
        lastFrames = r.frames.size();
        // Only a file cut right after a container may end without a problem
        // (when no object continues past it).
        if (std::find(ends.begin(), ends.end(), cut) == ends.end()) {
            EXPECT_NE(r.problem, "");
        }
    }
}

TEST(BlfTest, TheLineReaderHandsABlfInputToItsReader) {
    const std::string file = File(Object({1, CanMessage(1, 0, 1, kExt | 0x18FEF100, "\x01")}));
    LineReader lines(4096);
    for (const std::size_t chunk : {std::size_t{4}, std::size_t{100}}) {
        lines.StartText(file, chunk);
        InputLine line;
        EXPECT_FALSE(lines.Next(line));
        BlfReader* const blf = lines.Blf();
        ASSERT_NE(blf, nullptr);
        BlfFrame frame;
        ASSERT_TRUE(blf->Next(frame));
        EXPECT_EQ(frame.text, "(0.000000) 1 18FEF100#01 R");
        EXPECT_FALSE(blf->Next(frame));
        EXPECT_EQ(lines.Problem(), "");
    }
    const std::string cut = file.substr(0, 100);
    lines.StartText(cut, 4096);
    InputLine line;
    EXPECT_FALSE(lines.Next(line));
    BlfFrame frame;
    EXPECT_FALSE(lines.Blf()->Next(frame));
    EXPECT_EQ(lines.Problem(), "offset 100: the file ends inside its BLF header");
    // gzip-compressed, the same, told by what it holds once inflated. Its
    // offsets are those in the BLF data, but where the gzip data is damaged.
    const struct {
        std::string packed;
        std::vector<std::string> frames;
        std::string problem;
        bool inflateProblem;
    } packed[] = {
        {Gzip(file), {"(0.000000) 1 18FEF100#01 R"}, "", false},
        {Gzip(cut), {}, "offset 100: the file ends inside its BLF header", false},
        {Gzip(file).substr(0, 60),
         {},
         "offset 60: the gzip data ends early (a truncated file?)",
         true},
    };
    for (const auto& p : packed) {
        for (const std::size_t chunk : {std::size_t{4}, std::size_t{100}}) {
            SCOPED_TRACE(testing::Message() << p.problem << ", reads of " << chunk);
            lines.StartText(p.packed, chunk);
            EXPECT_FALSE(lines.Next(line));
            ASSERT_NE(lines.Blf(), nullptr);
            std::vector<std::string> frames;
            while (lines.Blf()->Next(frame)) frames.emplace_back(frame.text);
            EXPECT_EQ(frames, p.frames);
            EXPECT_EQ(lines.Problem(), p.problem);
            EXPECT_EQ(lines.InflateProblem(), p.inflateProblem);
        }
    }
    // The next input is text again.
    lines.StartText("(1.0) can0 18FEF100#01\n", 4096);
    EXPECT_TRUE(lines.Next(line));
    EXPECT_EQ(lines.Blf(), nullptr);
}

}  // namespace
}  // namespace varnock::cli
