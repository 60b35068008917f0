#include "varnock/j1939/Transport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace varnock::j1939 {
namespace {

using Bytes = std::vector<std::uint8_t>;

// One frame of a script; its line is its place in the script, from 1.
struct In {
    double t;  // negative: no time
    std::uint32_t id;
    Bytes data;
    std::string bus = "can0";
};

// A message as the sink saw it, with copies of its views.
struct Got {
    Transport transport;
    bool complete;
    std::string reason;
    std::uint32_t pgn;
    std::uint8_t sa;
    std::optional<std::uint8_t> da;
    std::optional<std::uint8_t> priority;
    std::uint32_t size;
    Bytes data;
    std::string bus;
    std::uint64_t startLine, line;
    double seconds;
};

class Recorder : public MessageSink {
public:
    void OnMessage(const Message& m) override {
        got.push_back({m.transport, m.complete, std::string(m.reason), m.pgn, m.sa, m.da,
                       m.priority, m.size, Bytes(m.data.begin(), m.data.end()), std::string(m.bus),
                       m.startLine, m.line, m.seconds});
    }
    std::vector<Got> got;
};

struct Outcome {
    std::vector<Got> got;
    std::uint64_t strays;
};

Frame ToFrame(const In& in, std::uint64_t line) {
    return {in.id, in.data, in.bus, in.t, in.t >= 0, line};
}

Outcome Play(const std::vector<In>& script, Reassembler::Limits limits = {}) {
    Recorder recorder;
    Reassembler reassembler(recorder, limits);
    for (std::size_t i = 0; i < script.size(); ++i) reassembler.Feed(ToFrame(script[i], i + 1));
    reassembler.Finish();
    return {recorder.got, reassembler.StrayPackets()};
}

constexpr std::uint8_t kPfCm = 0xEC, kPfDt = 0xEB, kPfEtpCm = 0xC8, kPfEtpDt = 0xC7;

std::uint32_t Id(std::uint8_t pf, std::uint8_t sa, std::uint8_t da) {
    return 0x1C000000u | std::uint32_t{pf} << 16 | std::uint32_t{da} << 8 | sa;
}

// A message's bytes, different for each seed.
Bytes Payload(std::size_t size, std::uint8_t seed = 0) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + seed);
    return bytes;
}

// Packet `seq` of `message` (counted from `first`), padded with FF.
Bytes Packet(const Bytes& message, std::uint32_t seq, std::uint32_t first = 1) {
    Bytes data(8, 0xFF);
    data[0] = static_cast<std::uint8_t>(seq - first + 1);
    for (std::size_t i = 0, at = (seq - 1) * 7; i < 7 && at + i < message.size(); ++i) {
        data[1 + i] = message[at + i];
    }
    return data;
}

Bytes Control(std::uint8_t control, std::uint32_t fields, std::uint32_t pgn) {
    return {control,
            static_cast<std::uint8_t>(fields),
            static_cast<std::uint8_t>(fields >> 8),
            static_cast<std::uint8_t>(fields >> 16),
            static_cast<std::uint8_t>(fields >> 24),
            static_cast<std::uint8_t>(pgn),
            static_cast<std::uint8_t>(pgn >> 8),
            static_cast<std::uint8_t>(pgn >> 16)};
}

std::uint32_t Packets(std::uint32_t size) { return (size + 6) / 7; }

In Bam(double t, std::uint8_t sa, std::uint32_t size, std::uint32_t pgn) {
    return {t, Id(kPfCm, sa, 0xFF), Control(32, size | Packets(size) << 16 | 0xFFu << 24, pgn)};
}
In Rts(double t, std::uint8_t sa, std::uint8_t da, std::uint32_t size, std::uint32_t pgn) {
    return {t, Id(kPfCm, sa, da), Control(16, size | Packets(size) << 16 | 0xFFu << 24, pgn)};
}
In Cts(double t, std::uint8_t sa, std::uint8_t da, std::uint8_t count, std::uint8_t next,
       std::uint32_t pgn) {
    return {t, Id(kPfCm, sa, da),
            Control(17, std::uint32_t{count} | std::uint32_t{next} << 8 | 0xFFFF0000u, pgn)};
}
In Eoma(double t, std::uint8_t sa, std::uint8_t da, std::uint32_t size, std::uint32_t pgn) {
    return {t, Id(kPfCm, sa, da), Control(19, size | Packets(size) << 16 | 0xFFu << 24, pgn)};
}
In Abort(double t, std::uint8_t sa, std::uint8_t da, std::uint8_t reason, std::uint32_t pgn) {
    return {t, Id(kPfCm, sa, da), Control(255, reason | 0xFFFFFF00u, pgn)};
}
In Dt(double t, std::uint8_t sa, std::uint8_t da, const Bytes& message, std::uint32_t seq) {
    return {t, Id(kPfDt, sa, da), Packet(message, seq)};
}

constexpr std::uint32_t kPgnPdu2 = 65259;  // component identification, PDU2
constexpr std::uint32_t kPgnPdu1 = 61184;  // proprietary A, PDU1
constexpr std::uint8_t kSender = 0x31, kOriginator = 0x10, kResponder = 0x20;

struct Want {
    bool complete;
    std::string reason;
    std::uint64_t startLine, line;
    Bytes data;  // of a complete message
};

struct Case {
    const char* name;
    std::vector<In> script;
    std::vector<Want> want;
    std::uint64_t strays = 0;
};

void Check(const Case& c) {
    SCOPED_TRACE(c.name);
    const Outcome run = Play(c.script);
    ASSERT_EQ(run.got.size(), c.want.size());
    for (std::size_t i = 0; i < c.want.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "message " << i);
        const Got& got = run.got[i];
        const Want& want = c.want[i];
        EXPECT_EQ(got.complete, want.complete);
        EXPECT_EQ(got.reason, want.reason);
        EXPECT_EQ(got.startLine, want.startLine);
        EXPECT_EQ(got.line, want.line);
        EXPECT_EQ(got.data, want.data);
        if (want.complete) {
            EXPECT_EQ(got.size, want.data.size());
        }
    }
    EXPECT_EQ(run.strays, c.strays);
}

const Bytes kMessage = Payload(20);    // three packets, the last one of 6 bytes
const Bytes kOther = Payload(14, 99);  // two packets

TEST(TransportTest, BroadcastSessions) {
    const std::uint8_t s = kSender, g = 0xFF;
    const Bytes bad(20, 0xEE);
    const Case cases[] = {
        {"in order",
         {Bam(0, s, 20, kPgnPdu2), Dt(.05, s, g, kMessage, 1), Dt(.1, s, g, kMessage, 2),
          Dt(.15, s, g, kMessage, 3)},
         {{true, "", 1, 4, kMessage}}},
        {"out of order",
         {Bam(0, s, 20, kPgnPdu2), Dt(.05, s, g, kMessage, 3), Dt(.1, s, g, kMessage, 1),
          Dt(.15, s, g, kMessage, 2)},
         {{true, "", 1, 4, kMessage}}},
        {"a packet sent twice: the later copy counts",
         {Bam(0, s, 20, kPgnPdu2), Dt(.05, s, g, kMessage, 1), Dt(.1, s, g, bad, 2),
          Dt(.15, s, g, kMessage, 2), Dt(.2, s, g, kMessage, 3)},
         {{true, "", 1, 5, kMessage}}},
        {"a packet missing when the input ends: ends on its last frame",
         {Bam(0, s, 20, kPgnPdu2), Dt(.05, s, g, kMessage, 1), Dt(.1, s, g, kMessage, 3)},
         {{false, "input ended", 1, 3, {}}}},
        {"a packet later than T1 ends the session; it and the rest are strays",
         {Bam(0, s, 20, kPgnPdu2), Dt(.5, s, g, kMessage, 1), Dt(1.5, s, g, kMessage, 2),
          Dt(1.6, s, g, kMessage, 3)},
         {{false, "time-out T1: 1000 ms without a data packet", 1, 3, {}}},
         2},
        {"packets exactly T1 apart are in time",
         {Bam(0, s, 20, kPgnPdu2), Dt(.75, s, g, kMessage, 1), Dt(1.5, s, g, kMessage, 2),
          Dt(2.25, s, g, kMessage, 3)},
         {{true, "", 1, 4, kMessage}}},
        {"a new BAM from the same source replaces the open one",
         {Bam(0, s, 20, kPgnPdu2), Dt(.05, s, g, kMessage, 1), Bam(.1, s, 14, kPgnPdu1),
          Dt(.15, s, g, kOther, 1), Dt(.2, s, g, kOther, 2)},
         {{false, "replaced by a new session", 1, 3, {}}, {true, "", 3, 5, kOther}}},
        {"frames without time never time out",
         {Bam(-1, s, 20, kPgnPdu2), Dt(-1, s, g, kMessage, 1), Dt(5, s, g, kMessage, 2),
          Dt(-1, s, g, kMessage, 3)},
         {{true, "", 1, 4, kMessage}}},
    };
    for (const Case& c : cases) Check(c);
}

// What breaks the rules without ending a session is told to the sink as an
// anomaly, by line; a last packet that holds the message's end completes it
// whatever its length.
TEST(TransportTest, AnomaliesAreToldByLine) {
    struct AnomalyRecorder : Recorder {
        void OnAnomaly(const Anomaly& a) override { anomalies.emplace_back(a.line, a.kind); }
        std::vector<std::pair<std::uint64_t, AnomalyKind>> anomalies;
    };
    const std::uint8_t s = kSender, g = 0xFF, o = kOriginator, r = kResponder;
    const auto cut = [](In in, std::size_t size) {
        in.data.resize(size);
        return in;
    };
    using K = AnomalyKind;
    const struct {
        const char* name;
        std::vector<In> script;
        std::vector<std::pair<std::uint64_t, AnomalyKind>> anomalies;
        std::size_t complete;  // messages complete
    } cases[] = {
        {"a BAM's packets 50 ms apart, the first 10 ms after the BAM",
         {Bam(0, s, 20, kPgnPdu2), Dt(.01, s, g, kMessage, 1), Dt(.06, s, g, kMessage, 2),
          Dt(.11, s, g, kMessage, 3)},
         {},
         1},
        {"50 ms apart at times since 1970, which doubles hold to a few tenths of a microsecond",
         {Bam(1634254885.0, s, 20, kPgnPdu2), Dt(1634254885.05, s, g, kMessage, 1),
          Dt(1634254885.1, s, g, kMessage, 2), Dt(1634254885.15, s, g, kMessage, 3)},
         {},
         1},
        {"49.999 ms apart at times since 1970",
         {Bam(1634254885.0, s, 20, kPgnPdu2), Dt(1634254885.05, s, g, kMessage, 1),
          Dt(1634254885.099999, s, g, kMessage, 2), Dt(1634254885.15, s, g, kMessage, 3)},
         {{3, K::BamTooFast}},
         1},
        {"a BAM's packets 20 ms apart",
         {Bam(0, s, 20, kPgnPdu2), Dt(.05, s, g, kMessage, 1), Dt(.07, s, g, kMessage, 2),
          Dt(.2, s, g, kMessage, 3)},
         {{3, K::BamTooFast}},
         1},
        {"packets of no session, numbered 0 or past the session's",
         {Dt(0, s, g, kMessage, 1),
          Bam(1, s, 20, kPgnPdu2),
          Dt(1.1, s, g, kMessage, 4),
          {1.2, Id(kPfDt, s, g), {0, 1, 2, 3, 4, 5, 6, 7}}},
         {{1, K::NoSession}, {3, K::NoSuchPacket}, {4, K::NoSuchPacket}},
         0},
        {"a BAM's packet sent again",
         {Bam(0, s, 20, kPgnPdu2), Dt(.05, s, g, kMessage, 1), Dt(.1, s, g, kMessage, 1),
          Dt(.15, s, g, kMessage, 2), Dt(.2, s, g, kMessage, 3)},
         {{3, K::Repeated}},
         1},
        {"a packet a CTS asks for again is no anomaly; one outside its window is",
         {Rts(0, o, r, 20, kPgnPdu1), Cts(.1, r, o, 3, 1, kPgnPdu1), Dt(.2, o, r, kMessage, 1),
          Dt(.3, o, r, kMessage, 2), Cts(.4, r, o, 1, 2, kPgnPdu1), Dt(.5, o, r, kMessage, 2),
          Dt(.6, o, r, kMessage, 1), Dt(.7, o, r, kMessage, 3)},
         {{7, K::Repeated}},
         1},
        {"a last packet of 7 bytes holds the 6 the message ends with",
         {Bam(0, s, 20, kPgnPdu2), Dt(.05, s, g, kMessage, 1), Dt(.1, s, g, kMessage, 2),
          cut(Dt(.15, s, g, kMessage, 3), 7)},
         {{4, K::ShortLast}},
         1},
        {"a last packet of 6 bytes does not: its session ends invalid",
         {Bam(0, s, 20, kPgnPdu2), Dt(.05, s, g, kMessage, 1), Dt(.1, s, g, kMessage, 2),
          cut(Dt(.15, s, g, kMessage, 3), 6)},
         {},
         0},
        {"nor does a short packet before the last",
         {Bam(0, s, 20, kPgnPdu2), Dt(.05, s, g, kMessage, 1), cut(Dt(.1, s, g, kMessage, 2), 7)},
         {},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AnomalyRecorder recorder;
        Reassembler reassembler(recorder);
        for (std::size_t i = 0; i < c.script.size(); ++i) {
            reassembler.Feed(ToFrame(c.script[i], i + 1));
        }
        reassembler.Finish();
        EXPECT_EQ(recorder.anomalies, c.anomalies);
        std::size_t complete = 0;
        for (const Got& got : recorder.got) {
            if (got.complete) {
                ++complete;
                EXPECT_EQ(got.data, kMessage);
            }
        }
        EXPECT_EQ(complete, c.complete);
    }
}

// What each transport frame was to its session, as a caller that describes
// the frames asks after feeding one.
TEST(TransportTest, LastRoleSaysWhereAPacketWentAndWhoAborted) {
    Recorder recorder;
    Reassembler reassembler(recorder);
    const std::uint8_t o = kOriginator, r = kResponder;
    const auto feed = [&](const In& in) {
        reassembler.Feed(ToFrame(in, 1));
        return reassembler.LastRole();
    };
    feed(Rts(0, o, r, 20, kPgnPdu1));
    feed(Cts(.1, r, o, 3, 1, kPgnPdu1));
    FrameRole role = feed(Dt(.2, o, r, kMessage, 2));
    EXPECT_EQ(std::tuple(role.packet, role.packets, role.placed, role.anomaly.empty()),
              std::tuple(2u, 3u, true, true));
    role = feed(Abort(.3, r, o, 3, kPgnPdu1));
    EXPECT_EQ(std::tuple(role.abortEnded, role.abortByOriginator), std::tuple(true, false));
    role = feed(Dt(.4, o, r, kMessage, 3));
    EXPECT_EQ(std::tuple(role.packet, role.packets, role.placed), std::tuple(3u, 0u, false));
    EXPECT_EQ(role.anomaly, "TP.DT packet 3 from 0x10 to 0x20 in no open session");
    feed(Rts(1, o, r, 20, kPgnPdu1));
    role = feed(Abort(1.1, o, r, 1, kPgnPdu1));
    EXPECT_EQ(std::tuple(role.abortEnded, role.abortByOriginator), std::tuple(true, true));
    role = feed(Abort(1.2, o, r, 1, kPgnPdu1));  // no session left to end
    EXPECT_FALSE(role.abortEnded);
}

// The DM1 of 14 bytes that an engine broadcasts: two packets, the padding dropped.
TEST(TransportTest, Dm1ByBam) {
    const Outcome run = Play({
        {1.0, 0x18ECFF00, {0x20, 0x0E, 0x00, 0x02, 0xFF, 0xCA, 0xFE, 0x00}},
        {1.05, 0x18EBFF00, {0x01, 0x43, 0xFF, 0xBF, 0x00, 0x09, 0x08, 0x54}},
        {1.1, 0x18EBFF00, {0x02, 0x00, 0x09, 0x08, 0xED, 0x14, 0x1F, 0x01}},
    });
    ASSERT_EQ(run.got.size(), 1u);
    const Got& m = run.got[0];
    EXPECT_EQ(m.transport, Transport::Bam);
    EXPECT_TRUE(m.complete);
    EXPECT_EQ(m.pgn, 65226u);
    EXPECT_EQ(m.sa, 0x00);
    EXPECT_EQ(m.da, std::nullopt);  // a PDU2 message is broadcast
    EXPECT_EQ(m.priority, std::nullopt);
    EXPECT_EQ(m.size, 14u);
    EXPECT_EQ(m.data, (Bytes{0x43, 0xFF, 0xBF, 0x00, 0x09, 0x08, 0x54, 0x00, 0x09, 0x08, 0xED, 0x14,
                             0x1F, 0x01}));
    EXPECT_EQ(m.bus, "can0");
    EXPECT_EQ(m.startLine, 1u);
    EXPECT_EQ(m.line, 3u);
    EXPECT_DOUBLE_EQ(m.seconds, 1.1);
}

TEST(TransportTest, BamOfPdu1PgnGoesToTheGlobalAddress) {
    const Outcome run = Play({Bam(0, kSender, 14, kPgnPdu1), Dt(.1, kSender, 0xFF, kOther, 1),
                              Dt(.2, kSender, 0xFF, kOther, 2)});
    ASSERT_EQ(run.got.size(), 1u);
    EXPECT_EQ(run.got[0].da, std::optional<std::uint8_t>(0xFF));
    EXPECT_EQ(run.got[0].pgn, kPgnPdu1);
}

TEST(TransportTest, InterleavedBamsAreKeptApartBySourceAndBus) {
    const Bytes a = Payload(20, 1), b = Payload(20, 2), c = Payload(20, 3);
    const auto on = [](In in, const char* bus) {
        in.bus = bus;
        return in;
    };
    std::vector<In> script = {on(Bam(0, 1, 20, kPgnPdu2), "can0"),
                              on(Bam(0, 2, 20, kPgnPdu2), "can0"),
                              on(Bam(0, 1, 20, kPgnPdu2), "can1")};
    for (std::uint32_t seq : {2u, 1u, 3u}) {
        script.push_back(on(Dt(.1 * seq, 1, 0xFF, a, seq), "can0"));
        script.push_back(on(Dt(.1 * seq, 1, 0xFF, c, seq), "can1"));
        script.push_back(on(Dt(.1 * seq, 2, 0xFF, b, seq), "can0"));
    }
    script.push_back(on(Dt(.4, 2, 0xFF, b, 1), "can1"));  // no BAM from 2 on can1
    const Outcome run = Play(script);
    ASSERT_EQ(run.got.size(), 3u);
    EXPECT_EQ(run.strays, 1u);
    const std::tuple<std::string, std::uint8_t, Bytes> want[] = {
        {"can0", 1, a}, {"can1", 1, c}, {"can0", 2, b}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(run.got[i].complete);
        EXPECT_EQ(run.got[i].bus, std::get<0>(want[i]));
        EXPECT_EQ(run.got[i].sa, std::get<1>(want[i]));
        EXPECT_EQ(run.got[i].data, std::get<2>(want[i]));
    }
}

TEST(TransportTest, ConnectionSessions) {
    const std::uint8_t o = kOriginator, r = kResponder;
    const std::uint32_t p = kPgnPdu1;
    const Bytes bad(20, 0xEE);
    const Case cases[] = {
        {"two CTS windows; complete before the EndOfMsgAck, which is no stray",
         {Rts(0, o, r, 20, p), Cts(.1, r, o, 2, 1, p), Dt(.2, o, r, kMessage, 1),
          Dt(.3, o, r, kMessage, 2), Cts(.4, r, o, 1, 3, p), Dt(.5, o, r, kMessage, 3),
          Eoma(.6, r, o, 20, p)},
         {{true, "", 1, 6, kMessage}}},
        {"holds renewed within Th, then the data",
         {Rts(0, o, r, 20, p), Cts(.1, r, o, 0, 1, p), Cts(.5, r, o, 0, 1, p),
          Cts(.9, r, o, 3, 1, p), Dt(1, o, r, kMessage, 1), Dt(1.1, o, r, kMessage, 2),
          Dt(1.2, o, r, kMessage, 3)},
         {{true, "", 1, 7, kMessage}}},
        {"a hold of 700 ms, then the CTS, the packets and the EndOfMsgAck",
         {Rts(0, o, r, 20, p), Cts(.1, r, o, 0, 1, p), Cts(.8, r, o, 3, 1, p),
          Dt(.85, o, r, kMessage, 1), Dt(.9, o, r, kMessage, 2), Dt(.95, o, r, kMessage, 3),
          Eoma(1, r, o, 20, p)},
         {{true, "", 1, 6, kMessage}}},
        {"each hold starts T4 anew, a repeat later than Th too",
         {Rts(0, o, r, 20, p), Cts(.1, r, o, 0, 1, p), Cts(1, r, o, 0, 1, p), Cts(2, r, o, 3, 1, p),
          Dt(2.1, o, r, kMessage, 1), Dt(2.2, o, r, kMessage, 2), Dt(2.3, o, r, kMessage, 3)},
         {{true, "", 1, 7, kMessage}}},
        {"a hold followed by no CTS within T4",
         {Rts(0, o, r, 20, p), Cts(.1, r, o, 3, 1, p), Dt(.2, o, r, kMessage, 1),
          Cts(.3, r, o, 0, 2, p), Cts(1.4, r, o, 2, 2, p), Dt(1.5, o, r, kMessage, 2)},
         {{false, "time-out T4: 1100 ms without a CTS after a hold", 1, 5, {}}},
         1},
        {"no CTS within T3 after the RTS",
         {Rts(0, o, r, 20, p), Cts(1.5, r, o, 3, 1, p)},
         {{false, "time-out T3: 1500 ms without a CTS", 1, 2, {}}}},
        {"no data within T2 after a CTS",
         {Rts(0, o, r, 20, p), Cts(.1, r, o, 3, 1, p), Dt(1.4005, o, r, kMessage, 1)},
         {{false, "time-out T2: 1300.5 ms without a data packet after a CTS", 1, 3, {}}},
         1},
        {"within a window packets are T1 apart at most",
         {Rts(0, o, r, 20, p), Cts(.1, r, o, 3, 1, p), Dt(.2, o, r, kMessage, 1),
          Dt(1, o, r, kMessage, 2)},
         {{false, "time-out T1: 800 ms without a data packet", 1, 4, {}}},
         1},
        {"no CTS within T3 after a window's last packet",
         {Rts(0, o, r, 20, p), Cts(.1, r, o, 1, 1, p), Dt(.2, o, r, kMessage, 1),
          Cts(1.5, r, o, 2, 2, p)},
         {{false, "time-out T3: 1300 ms without a CTS", 1, 4, {}}}},
        {"after a window's last packet the next CTS may take T3",
         {Rts(0, o, r, 20, p), Cts(.1, r, o, 1, 1, p), Dt(.2, o, r, kMessage, 1),
          Cts(1.4, r, o, 2, 2, p), Dt(1.5, o, r, kMessage, 2), Dt(1.6, o, r, kMessage, 3)},
         {{true, "", 1, 6, kMessage}}},
        {"a retransmitted packet replaces the earlier copy",
         {Rts(0, o, r, 20, p), Cts(.1, r, o, 2, 1, p), Dt(.2, o, r, bad, 1),
          Dt(.3, o, r, kMessage, 2), Cts(.4, r, o, 2, 1, p), Dt(.5, o, r, kMessage, 1),
          Dt(.6, o, r, kMessage, 2), Cts(.7, r, o, 1, 3, p), Dt(.8, o, r, kMessage, 3)},
         {{true, "", 1, 9, kMessage}}},
        {"EndOfMsgAck with a packet missing",
         {Rts(0, o, r, 20, p), Cts(.1, r, o, 3, 1, p), Dt(.2, o, r, kMessage, 1),
          Dt(.3, o, r, kMessage, 3), Eoma(.4, r, o, 20, p)},
         {{false, "acknowledged with packets missing", 1, 5, {}}}},
        {"aborted by the originator",
         {Rts(0, o, r, 20, p), Cts(.1, r, o, 3, 1, p), Dt(.2, o, r, kMessage, 1),
          Abort(.3, o, r, 3, p), Dt(.4, o, r, kMessage, 2)},
         {{false,
           "aborted by the originator: 3 (a time-out occurred and this is the connection "
           "abort to close the session)",
           1,
           4,
           {}}},
         1},
        {"aborted by the responder",
         {Rts(0, o, r, 20, p), Abort(.1, r, o, 1, p)},
         {{false,
           "aborted by the responder: 1 (already in one or more connection-managed sessions "
           "and cannot support another)",
           1,
           2,
           {}}}},
        {"an abort of a number without a name",
         {Rts(0, o, r, 20, p), Abort(.1, r, o, 99, p)},
         {{false, "aborted by the responder: 99 (no reason of that number)", 1, 2, {}}}},
        {"a BAM aborted by its sender",
         {Bam(0, o, 20, kPgnPdu2), Abort(.1, o, 0xFF, 250, kPgnPdu2)},
         {{false, "aborted by the originator: 250 (any other reason)", 1, 2, {}}}},
        {"an abort for another PGN is not this session's",
         {Rts(0, o, r, 20, p), Cts(.1, r, o, 3, 1, p), Abort(.2, r, o, 250, kPgnPdu2),
          Dt(.3, o, r, kMessage, 1), Dt(.4, o, r, kMessage, 2), Dt(.5, o, r, kMessage, 3)},
         {{true, "", 1, 6, kMessage}}},
        {"a new RTS on the same connection replaces the open one",
         {Rts(0, o, r, 20, p), Cts(.1, r, o, 3, 1, p), Dt(.2, o, r, kMessage, 1),
          Rts(.3, o, r, 14, p), Cts(.4, r, o, 2, 1, p), Dt(.5, o, r, kOther, 1),
          Dt(.6, o, r, kOther, 2)},
         {{false, "replaced by a new session", 1, 4, {}}, {true, "", 4, 7, kOther}}},
    };
    for (const Case& c : cases) Check(c);
}

TEST(TransportTest, ConnectionMessageFields) {
    const Outcome run = Play({Rts(0, kOriginator, kResponder, 14, kPgnPdu1),
                              Cts(.1, kResponder, kOriginator, 2, 1, kPgnPdu1),
                              Dt(.2, kOriginator, kResponder, kOther, 1),
                              Dt(.3, kOriginator, kResponder, kOther, 2)});
    ASSERT_EQ(run.got.size(), 1u);
    EXPECT_EQ(run.got[0].transport, Transport::Cmdt);
    EXPECT_EQ(run.got[0].sa, kOriginator);
    EXPECT_EQ(run.got[0].da, std::optional<std::uint8_t>(kResponder));
    EXPECT_EQ(run.got[0].priority, std::nullopt);
}

In EtpCm(std::uint8_t sa, std::uint8_t da, std::uint8_t control, std::uint32_t fields) {
    return {0, Id(kPfEtpCm, sa, da), Control(control, fields, kPgnPdu1)};
}

// An ETP transfer of 2,000 bytes (286 packets) in two windows, each sequence
// counted from its DPO's offset; the second window's packets come backwards.
TEST(TransportTest, ExtendedTransportPlacesPacketsFromTheDpoOffset) {
    const std::uint8_t o = kOriginator, r = kResponder;
    const Bytes message = Payload(2000, 5);
    std::vector<In> script = {EtpCm(o, r, 20, 2000), EtpCm(r, o, 21, 255 | 1 << 8),
                              EtpCm(o, r, 22, 255 | 0 << 8)};
    for (std::uint32_t seq = 1; seq <= 255; ++seq) {
        script.push_back({0, Id(kPfEtpDt, o, r), Packet(message, seq)});
    }
    script.push_back(EtpCm(r, o, 21, 31 | 256 << 8));
    script.push_back(EtpCm(o, r, 22, 31 | 255 << 8));
    for (std::uint32_t seq = 286; seq > 255; --seq) {
        script.push_back({0, Id(kPfEtpDt, o, r), Packet(message, seq, 256)});
    }
    script.push_back(EtpCm(r, o, 23, 2000));
    const Outcome run = Play(script);
    ASSERT_EQ(run.got.size(), 1u);
    EXPECT_EQ(run.got[0].transport, Transport::Etp);
    EXPECT_TRUE(run.got[0].complete);
    EXPECT_EQ(run.got[0].data, message);
    EXPECT_EQ(run.got[0].line, script.size() - 1);
    EXPECT_EQ(run.strays, 0u);
}

// ETP waits as TP does, the data after a CTS starting with a DPO.
TEST(TransportTest, ExtendedTransportTimeOutsNameTheirTimer) {
    const std::uint8_t o = kOriginator, r = kResponder;
    const auto at = [](double t, In in) {
        in.t = t;
        return in;
    };
    const struct {
        std::vector<In> script;
        const char* reason;
    } cases[] = {
        {{at(0, EtpCm(o, r, 20, 2000)), at(1.3, EtpCm(r, o, 21, 2 | 1 << 8))},
         "time-out T3: 1300 ms without a CTS"},
        {{at(0, EtpCm(o, r, 20, 2000)), at(.1, EtpCm(r, o, 21, 2 | 1 << 8)),
          at(1.5, EtpCm(o, r, 22, 2 | 0 << 8))},
         "time-out T2: 1400 ms without a DPO after a CTS"},
        {{at(0, EtpCm(o, r, 20, 2000)), at(.1, EtpCm(r, o, 21, 2 | 1 << 8)),
          at(.2, EtpCm(o, r, 22, 2 | 0 << 8)), at(1, EtpCm(r, o, 21, 2 | 1 << 8))},
         "time-out T1: 800 ms without a data packet"},
        {{at(0, EtpCm(o, r, 20, 2000)), at(.1, EtpCm(r, o, 21, 0 | 1 << 8)),
          at(1.2, EtpCm(r, o, 21, 2 | 1 << 8))},
         "time-out T4: 1100 ms without a CTS after a hold"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        const Outcome run = Play(c.script);
        ASSERT_EQ(run.got.size(), 1u);
        EXPECT_EQ(run.got[0].reason, c.reason);
        EXPECT_EQ(run.got[0].line, c.script.size());
    }
}

// Above the size limit the message is reported at once and its frames are
// taken in without being held or counted as strays.
TEST(TransportTest, ExtendedTransportAboveTheLimitIsTooLarge) {
    const std::uint8_t o = kOriginator, r = kResponder;
    const Bytes message = Payload(5000);
    Reassembler::Limits limits;
    limits.maxEtpSize = 4096;
    const Outcome run = Play({EtpCm(o, r, 20, 5000),
                              EtpCm(r, o, 21, 2 | 1 << 8),
                              EtpCm(o, r, 22, 2 | 0 << 8),
                              {0, Id(kPfEtpDt, o, r), Packet(message, 1)},
                              {0, Id(kPfEtpDt, o, r), Packet(message, 2)},
                              EtpCm(r, o, 23, 5000)},
                             limits);
    ASSERT_EQ(run.got.size(), 1u);
    EXPECT_FALSE(run.got[0].complete);
    EXPECT_EQ(run.got[0].reason, "too large");
    EXPECT_EQ(run.got[0].size, 5000u);
    EXPECT_EQ(run.got[0].line, 1u);
    EXPECT_EQ(run.strays, 0u);
}

TEST(TransportTest, InvalidAnnouncementsEndAtOnce) {
    struct Invalid {
        In announcement;
        std::uint8_t da;  // of the data packet that follows, a stray
        std::uint32_t size;
        const char* reason;
        // The message's destination: the announcement's own when it is the
        // fault, else as for a valid one (none for a BAM of a PDU2 PGN).
        std::optional<std::uint8_t> messageDa = std::nullopt;
    };
    const std::uint8_t s = kSender;
    In shortBam = Bam(0, s, 20, kPgnPdu2);
    shortBam.data.pop_back();
    In wrongCount = Bam(0, s, 20, kPgnPdu2);
    wrongCount.data[3] = 4;
    In bamTo = Bam(0, s, 20, kPgnPdu2);
    bamTo.id = Id(kPfCm, s, kResponder);
    const Invalid cases[] = {
        {Bam(0, s, 8, kPgnPdu2), 0xFF, 8, "invalid announcement: size 8 outside 9..1785"},
        {Bam(0, s, 1786, kPgnPdu2), 0xFF, 1786, "invalid announcement: size 1786 outside 9..1785"},
        {wrongCount, 0xFF, 20, "invalid announcement: 4 packets for 20 bytes, not 3"},
        {shortBam, 0xFF, 20, "invalid announcement: 7 data bytes, not 8"},
        {bamTo, kResponder, 20, "invalid announcement: BAM to one destination, not to all",
         kResponder},
        {Rts(0, s, 0xFF, 20, kPgnPdu1), 0xFF, 20,
         "invalid announcement: RTS to all, not to one destination", 0xFF},
        {EtpCm(s, kResponder, 20, 1785), kResponder, 1785,
         "invalid announcement: size 1785 outside 1786..117440505", kResponder},
    };
    for (const Invalid& c : cases) {
        SCOPED_TRACE(c.reason);
        const bool etp = (c.announcement.id >> 16 & 0xFF) == kPfEtpCm;
        const Outcome run =
            Play({c.announcement, {0.1, Id(etp ? kPfEtpDt : kPfDt, s, c.da), Packet(kMessage, 1)}});
        ASSERT_EQ(run.got.size(), 1u);
        EXPECT_FALSE(run.got[0].complete);
        EXPECT_EQ(run.got[0].reason, c.reason);
        EXPECT_EQ(run.got[0].da, c.messageDa);
        EXPECT_EQ(run.got[0].size, c.size);
        EXPECT_EQ(run.got[0].startLine, 1u);
        EXPECT_EQ(run.got[0].line, 1u);
        EXPECT_EQ(run.strays, 1u);
    }
}

TEST(TransportTest, OtherFramesComeOutAtOnceAfterTheTimeOutsTheirTimeShows) {
    const Outcome run = Play({Bam(0, kSender, 20, kPgnPdu2),
                              {1.0, 0x0CF00400, {1, 2, 3, 4, 5, 6, 7, 8}},
                              {1.1, 0x1DEC2010, Control(32, 20, 0)}});  // data page 1: not TP.CM
    ASSERT_EQ(run.got.size(), 3u);
    EXPECT_EQ(run.got[0].reason, "time-out T1: 1000 ms without a data packet");
    EXPECT_EQ(run.got[0].line, 2u);
    const Got& eec1 = run.got[1];
    EXPECT_EQ(eec1.transport, Transport::Single);
    EXPECT_EQ(eec1.pgn, 61444u);
    EXPECT_EQ(eec1.da, std::nullopt);
    EXPECT_EQ(eec1.priority, std::optional<std::uint8_t>(3));
    EXPECT_EQ(eec1.data, (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(eec1.line, 2u);
    EXPECT_EQ(run.got[2].transport, Transport::Single);
    EXPECT_EQ(run.got[2].pgn, 0x1EC00u);
    EXPECT_EQ(run.got[2].da, std::optional<std::uint8_t>(0x20));
}

// With the name table full, a new bus's transport frames pass unassembled.
TEST(TransportTest, BusesBeyondTheTableComeOutAsSingleFrames) {
    Recorder recorder;
    Reassembler::Limits limits;
    limits.maxBuses = 1;
    Reassembler reassembler(recorder, limits);
    In first = Bam(0, kSender, 20, kPgnPdu2), second = first;
    second.bus = "can1";
    reassembler.Feed(ToFrame(first, 1));
    reassembler.Feed(ToFrame(second, 2));
    ASSERT_EQ(recorder.got.size(), 1u);
    EXPECT_EQ(recorder.got[0].transport, Transport::Single);
    EXPECT_EQ(recorder.got[0].bus, "can1");
    EXPECT_EQ(reassembler.UntrackedFrames(), 1u);
    reassembler.Finish();  // ends the BAM on can0 and forgets its name
    reassembler.Feed(ToFrame(second, 3));
    EXPECT_EQ(reassembler.SessionsOpen(), 1u);
    EXPECT_EQ(reassembler.UntrackedFrames(), 1u);
}

// A log that opens a session on every source-destination pair of two buses
// ends the oldest ones "out of resources" and holds no more than its bound.
TEST(TransportTest, MemoryStaysBoundedWhenEverySessionOpens) {
    Recorder recorder;
    Reassembler reassembler(recorder);
    ASSERT_LE(reassembler.MaxBytes(), std::size_t{8} << 20);
    const Reassembler::Limits limits;
    std::uint64_t line = 0;
    std::size_t heldWhenFull = 0;
    for (const char* bus : {"can0", "can1"}) {
        for (std::uint32_t pair = 0; pair < 65536; ++pair) {
            const auto sa = static_cast<std::uint8_t>(pair >> 8);
            const auto da = static_cast<std::uint8_t>(pair);
            In in = da == 0xFF ? Bam(0, sa, 20, kPgnPdu2) : Rts(0, sa, da, 20, kPgnPdu1);
            in.bus = bus;
            reassembler.Feed(ToFrame(in, ++line));
            if (line == limits.maxSessions) heldWhenFull = reassembler.BytesHeld();
        }
    }
    EXPECT_EQ(reassembler.SessionsOpen(), limits.maxSessions);
    EXPECT_EQ(reassembler.BytesHeld(), heldWhenFull);
    EXPECT_LE(reassembler.BytesHeld(), reassembler.MaxBytes());
    ASSERT_EQ(recorder.got.size(), 2 * 65536 - limits.maxSessions);
    for (std::size_t i = 0; i < recorder.got.size(); ++i) {
        ASSERT_EQ(recorder.got[i].reason, "out of resources");
        ASSERT_EQ(recorder.got[i].startLine, i + 1);  // the oldest first
        ASSERT_EQ(recorder.got[i].line, i + 1 + limits.maxSessions);
    }
    reassembler.Finish();
    EXPECT_EQ(reassembler.SessionsOpen(), 0u);
    EXPECT_EQ(recorder.got.back().reason, "input ended");
}

// An ETP message of `size` bytes from `sa` to kResponder, sent whole in one
// CTS window at a time.
std::vector<In> EtpTransfer(std::uint8_t sa, const Bytes& message) {
    const auto size = static_cast<std::uint32_t>(message.size());
    std::vector<In> script = {EtpCm(sa, kResponder, 20, size)};
    for (std::uint32_t first = 1; first <= Packets(size); first += 255) {
        const std::uint32_t count = std::min(255u, Packets(size) - first + 1);
        script.push_back(EtpCm(kResponder, sa, 21, count | first << 8));
        script.push_back(EtpCm(sa, kResponder, 22, count | (first - 1) << 8));
        for (std::uint32_t seq = first; seq < first + count; ++seq) {
            script.push_back({0, Id(kPfEtpDt, sa, kResponder), Packet(message, seq, first)});
        }
    }
    script.push_back(EtpCm(kResponder, sa, 23, size));
    return script;
}

// ETP sessions are bounded by the bytes they hold, not by their number: five
// (and many more) of 1,800 bytes at once complete, their packets interleaved.
TEST(TransportTest, ConcurrentEtpSessionsAreBoundedByTheirBytes) {
    for (const std::size_t sessions : {5u, 600u}) {
        SCOPED_TRACE(sessions);
        std::vector<std::vector<In>> transfers;
        for (std::size_t i = 0; i < sessions; ++i) {
            transfers.push_back(EtpTransfer(static_cast<std::uint8_t>(i % 250),
                                            Payload(1800, static_cast<std::uint8_t>(i))));
            for (In& in : transfers.back()) in.bus = "can" + std::to_string(i / 250);
        }
        std::vector<In> script;
        for (std::size_t step = 0; step < transfers[0].size(); ++step) {
            for (const std::vector<In>& transfer : transfers) script.push_back(transfer[step]);
        }
        const Outcome run = Play(script);
        ASSERT_EQ(run.got.size(), sessions);
        for (std::size_t i = 0; i < sessions; ++i) {
            EXPECT_TRUE(run.got[i].complete) << run.got[i].reason;
            EXPECT_EQ(run.got[i].data, Payload(1800, static_cast<std::uint8_t>(i)));
        }
    }
}

// When a new ETP message would pass the bytes held, the oldest ETP sessions
// end, as many as it takes; a TP session in between keeps its place.
TEST(TransportTest, EtpBytesBoundTheBuffers) {
    Reassembler::Limits limits;
    limits.maxEtpBytes = 5000;  // two messages of 2,000 bytes
    limits.maxEtpSize = 4000;
    Recorder recorder;
    Reassembler reassembler(recorder, limits);
    const std::vector<In> script = {EtpCm(1, kResponder, 20, 2000), Rts(0, 5, kResponder, 20, 1),
                                    EtpCm(2, kResponder, 20, 2000), EtpCm(3, kResponder, 20, 2000),
                                    EtpCm(4, kResponder, 20, 4000)};
    for (std::size_t i = 0; i < script.size(); ++i) {
        reassembler.Feed(ToFrame(script[i], i + 1));
        EXPECT_LE(reassembler.BytesHeld(), reassembler.MaxBytes());
    }
    ASSERT_EQ(recorder.got.size(), 3u);
    const std::tuple<std::uint8_t, std::uint64_t> ended[] = {{1, 4}, {2, 5}, {3, 5}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(recorder.got[i].reason, "out of resources");
        EXPECT_EQ(recorder.got[i].sa, std::get<0>(ended[i]));
        EXPECT_EQ(recorder.got[i].line, std::get<1>(ended[i]));
    }
    EXPECT_EQ(reassembler.SessionsOpen(), 2u);  // the TP session and the 4,000 bytes
    // A limit below the largest size is raised to hold one such message.
    limits.maxEtpBytes = 10;
    const Outcome one = Play({EtpCm(1, kResponder, 20, 4000)}, limits);
    ASSERT_EQ(one.got.size(), 1u);
    EXPECT_EQ(one.got[0].reason, "input ended");
}

}  // namespace
}  // namespace varnock::j1939
