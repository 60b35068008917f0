// libFuzzer target for the J1939 transport reassembler.
//
// Input: the first byte picks the limits (the defaults, or pools small
// enough to fill: 6 sessions, ETP messages of 8 KiB together, ETP messages
// up to 4 KiB, 2 bus names); the rest is a stream of frames, each made of a
// few bytes that pick from small alphabets: the bus (two names, an empty
// one, one too long to keep), the time step (none, 50 ms, 600 ms, 1.3 s; now
// and then no time, a step back or a time that is not a number), the
// parameter group (mostly TP.CM, TP.DT, ETP.CM, ETP.DT, with EDP/DP set or
// another group now and then), source and destination among four addresses,
// the data length, and for a TP.CM or ETP.CM the control byte, the size,
// packets and PGN from values that make sessions open, complete, clash and
// end. Each frame's data is copied into a buffer of exactly its size, so
// that AddressSanitizer reports any read past its end. Finish() ends the
// input.
//
// Properties, after every frame and of every message:
//   - a complete message has no reason and its announced size: data.size()
//     equals size, 9..1,785 for TP, 1,786 up to the ETP limit for ETP; it
//     started at an announcement (TP.CM or ETP.CM) and was completed by a
//     data packet (TP.DT or ETP.DT) of the same protocol;
//   - an incomplete message has a reason in printable ASCII and no data;
//   - an anomaly is told of the data packet just fed, in printable ASCII;
//     unless its announcement was invalid, its size is one a session could
//     have announced;
//   - a single-frame message is the frame just fed, whole;
//   - no message refers to a line not yet fed, nor ends before it started;
//   - no session outlives its time-outs: after a frame with time t, the
//     earliest deadline of the open sessions is not before t;
//   - the sessions open and the bytes held stay within the limits (the
//     defaults' bound within 8 MiB), and after Finish() no session is open.
// A broken property prints what broke and the frame, then aborts: libFuzzer
// reports it as a crash and saves the input.

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "varnock/j1939/Transport.h"

namespace {

using varnock::j1939::Frame;
using varnock::j1939::Message;
using varnock::j1939::MessageSink;
using varnock::j1939::Reassembler;
using varnock::j1939::Transport;

constexpr std::uint8_t kPfTpCm = 0xEC, kPfTpDt = 0xEB, kPfEtpCm = 0xC8, kPfEtpDt = 0xC7;
constexpr std::uint8_t kAddresses[] = {0x10, 0x20, 0x31, 0xFF};
constexpr std::uint8_t kControls[] = {16, 17, 19, 32, 255, 20, 21, 22, 23, 32, 16, 0};
constexpr std::uint32_t kSizes[] = {9, 14, 20, 1785, 8, 1786, 2000, 5000};
constexpr std::uint32_t kPgns[] = {65226, 61184, 0x1FECA, 0};
const std::string kLongBus(Reassembler::kMaxBusName + 1, 'b');
const std::string_view kBuses[] = {"can0", "can1", "", kLongBus};

class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool Empty() const { return size_ == 0; }
    std::uint8_t Next() {
        if (size_ == 0) return 0;
        --size_;
        return *data_++;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

std::uint32_t Le3(const std::uint8_t* bytes) {
    return bytes[0] | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16;
}

// A frame fed, kept to check the messages against.
struct Fed {
    std::uint32_t id;
    std::string_view bus;
    std::vector<std::uint8_t> data;
    std::uint8_t Pf() const { return static_cast<std::uint8_t>(id >> 16); }
    std::uint8_t Sa() const { return static_cast<std::uint8_t>(id); }
    std::uint8_t Da() const { return static_cast<std::uint8_t>(id >> 8); }
    bool Transport() const { return (id & 0x03000000) == 0; }
    std::uint32_t Pgn() const { return data.size() < 8 ? 0 : Le3(&data[5]) & 0x3FFFFu; }
};

class Harness : public MessageSink {
public:
    Harness(const Reassembler::Limits& limits, bool defaults)
        : limits_(limits), defaults_(defaults), reassembler_(*this, limits) {}

    void Run(Bytes& bytes) {
        while (!bytes.Empty()) {
            MakeFrame(bytes);
            reassembler_.Feed(frame_);
            CheckState();
        }
        reassembler_.Finish();
        if (reassembler_.SessionsOpen() != 0) Fail("%zu sessions open after Finish()", Open());
        if (transported_ != announcements_) {
            Fail("%zu announcements, %zu transported messages", announcements_, transported_);
        }
    }

    // An anomaly is the frame's being fed, a data packet's, and says what
    // it is in printable ASCII.
    void OnAnomaly(const varnock::j1939::Anomaly& a) override {
        if (a.line != frame_.line) Fail("an anomaly of line %llu", ULL(a.line));
        if (a.text.empty()) Fail("an anomaly without a text");
        for (const char c : a.text) {
            if (c < ' ' || c > '~') Fail("the anomaly holds the byte %02X", c & 0xFF);
        }
        if ((frame_.id >> 24 & 0x3) != 0 ||
            ((frame_.id >> 16 & 0xFF) != kPfTpDt && (frame_.id >> 16 & 0xFF) != kPfEtpDt)) {
            Fail("an anomaly of a frame that is no data packet");
        }
    }

    void OnMessage(const Message& m) override {
        const std::uint64_t line = frame_.line;
        if (m.line > line || m.startLine > m.line) {
            Fail("message of lines %llu to %llu", ULL(m.startLine), ULL(m.line));
        }
        for (const char c : m.reason) {
            if (c < ' ' || c > '~') Fail("the reason holds the byte %02X", c & 0xFF);
        }
        if (m.complete != m.reason.empty())
            Fail("complete %d with reason \"%s\"", m.complete, S(m));
        if (m.transport == Transport::Single) return CheckSingle(m);
        if (m.priority) Fail("a transported message with a priority");
        ++transported_;
        const bool etp = m.transport == Transport::Etp;
        const std::uint32_t low = etp ? 1786 : 9;
        const std::uint32_t high = etp ? limits_.maxEtpSize : 1785;
        if (!m.complete) {
            if (!m.data.empty()) Fail("incomplete message (%s) with data", S(m));
            const bool invalid = m.reason.starts_with("invalid announcement");
            const bool tooLarge = m.reason == "too large";
            if (!invalid && tooLarge != (etp && m.size > high && m.size <= 7u * 0xFFFFFF)) {
                Fail("size %u reported \"%s\"", m.size, S(m));
            }
            if (!invalid && !tooLarge && (m.size < low || m.size > high)) {
                Fail("session of size %u ended (%s)", m.size, S(m));
            }
            return;
        }
        if (m.data.size() != m.size || m.size < low || m.size > high) {
            Fail("complete message of size %u with %zu bytes", m.size, m.data.size());
        }
        const Fed& start = fed_[m.startLine - 1];
        const Fed& end = fed_[m.line - 1];
        const bool announced = etp ? start.Pf() == kPfEtpCm && start.data[0] == 20
                                   : start.Pf() == kPfTpCm &&
                                         start.data[0] == (m.transport == Transport::Bam ? 32 : 16);
        if (!announced || end.Pf() != (etp ? kPfEtpDt : kPfTpDt)) {
            Fail("complete message from a frame of PF %02X to one of PF %02X", start.Pf(),
                 end.Pf());
        }
        CheckData(m);
    }

private:
    // Each packet of a complete message is the last copy of it fed between
    // its announcement and its end, ETP packets placed after the last DPO.
    void CheckData(const Message& m) {
        const bool etp = m.transport == Transport::Etp;
        const std::uint8_t da = m.transport == Transport::Bam ? 0xFF : *m.da;
        const std::uint32_t packets = (m.size + 6) / 7;
        std::vector<const Fed*> copies(packets, nullptr);
        std::uint32_t offset = 0;
        for (std::uint64_t line = m.startLine + 1; line <= m.line; ++line) {
            const Fed& f = fed_[line - 1];
            if (!f.Transport() || f.bus != m.bus || f.Sa() != m.sa || f.Da() != da ||
                f.data.empty() || f.data.size() > 8) {
                continue;
            }
            if (etp && f.Pf() == kPfEtpCm && f.data.size() == 8 && f.data[0] == 22 &&
                f.Pgn() == m.pgn) {
                offset = Le3(&f.data[2]);
            } else if (f.Pf() == (etp ? kPfEtpDt : kPfTpDt) && f.data[0] != 0) {
                const std::uint32_t packet = (etp ? offset : 0) + f.data[0];
                // A packet shorter than 8 bytes counts only as a last one
                // that holds the rest of the message.
                const bool whole =
                    f.data.size() == 8 ||
                    (packet == packets && f.data.size() - 1 >= m.size - (packet - 1) * 7);
                if (packet <= packets && whole) copies[packet - 1] = &f;
            }
        }
        for (std::uint32_t p = 0; p < packets; ++p) {
            if (copies[p] == nullptr) Fail("complete message without packet %u", p + 1);
            const std::size_t n = std::min<std::size_t>(7, m.size - p * 7);
            const auto bytes = m.data.subspan(std::size_t{p} * 7, n);
            if (!std::equal(bytes.begin(), bytes.end(), copies[p]->data.begin() + 1)) {
                Fail("packet %u of a complete message is not its last copy", p + 1);
            }
        }
    }

    static unsigned long long ULL(std::uint64_t v) { return v; }
    static const char* S(const Message& m) {
        static std::string text;
        text.assign(m.reason);
        return text.c_str();
    }

    std::size_t Open() const { return reassembler_.SessionsOpen(); }

    void CheckSingle(const Message& m) {
        if (m.line != frame_.line || m.startLine != frame_.line || m.data.data() != data_.data() ||
            m.size != data_.size() || m.bus.data() != frame_.bus.data()) {
            Fail("a single-frame message that is not the frame fed");
        }
    }

    void CheckState() {
        if (Open() > limits_.maxSessions) Fail("%zu sessions open", Open());
        const std::size_t held = reassembler_.BytesHeld();
        if (held > reassembler_.MaxBytes()) {
            Fail("%zu bytes held, above the bound %zu", held, reassembler_.MaxBytes());
        }
        if (defaults_ && reassembler_.MaxBytes() > (std::size_t{8} << 20)) {
            Fail("the defaults' bound is %zu bytes", reassembler_.MaxBytes());
        }
        if (frame_.hasTime && std::isfinite(frame_.seconds) &&
            reassembler_.EarliestDeadline() < frame_.seconds) {
            Fail("a session due at %.17g outlives the frame at %.17g",
                 reassembler_.EarliestDeadline(), frame_.seconds);
        }
    }

    void MakeFrame(Bytes& bytes) {
        const std::uint8_t how = bytes.Next();
        const std::uint8_t what = bytes.Next();
        static constexpr double kSteps[] = {0, 0.05, 0.6, 1.3};
        frame_.hasTime = true;
        switch (how >> 2 & 7) {
            case 7: frame_.hasTime = false; break;
            case 6: now_ -= 2; break;
            default: now_ += kSteps[how & 3]; break;
        }
        frame_.seconds = (how >> 2 & 7) == 5 ? std::numeric_limits<double>::quiet_NaN() : now_;
        frame_.bus = kBuses[(how >> 5 & 3) == 3 && (how & 0x80) == 0 ? 0 : how >> 5 & 3];
        frame_.line = fed_.size() + 1;

        std::uint8_t sa = kAddresses[what & 3];
        std::uint8_t da = kAddresses[what >> 2 & 3];
        std::uint8_t pf = 0;
        std::uint32_t pages = 0;
        std::uint8_t data[8];
        for (std::uint8_t& b : data) b = 0xFF;
        std::uint8_t control = 0;
        switch (what >> 4 & 7) {
            case 0:
            case 4: pf = (what >> 4 & 7) == 0 ? kPfTpCm : kPfEtpCm; break;
            case 1:
            case 3:
                if (last_.packets != 0) return NextPacket();
                pf = kPfTpDt;
                break;
            case 2: pf = kPfTpDt; break;
            case 5: pf = kPfEtpDt; break;
            case 6: pf = bytes.Next(); break;
            default:
                pf = (bytes.Next() & 1) ? kPfTpCm : kPfTpDt;
                pages = 1u << 24;  // data page 1: no transport frame
                break;
        }
        if (pf == kPfTpCm || pf == kPfEtpCm) {
            control = kControls[bytes.Next() % std::size(kControls)];
            const std::uint8_t pick = bytes.Next();
            std::uint32_t fields = kSizes[pick & 7];
            if (control == 17 || control == 21 || control == 22) {
                // the count; TP: the next packet 0..3; ETP: a window's first packet or offset
                const std::uint32_t step = bytes.Next() % 4u;
                const std::uint32_t next = control == 17 ? step : step * 255 + (control == 21);
                fields = (pick & 3u) | next << 8;
            } else if (control == 255) {
                fields = bytes.Next();  // the reason
            } else if (control != 20 && control != 23) {
                const std::uint32_t packets = (pick & 8) ? bytes.Next() : (fields + 6) / 7;
                fields = (fields & 0xFFFF) | (packets & 0xFF) << 16 | 0xFFu << 24;
            }
            const std::uint32_t pgn = kPgns[pick >> 4 & 3] ? kPgns[pick >> 4 & 3] : bytes.Next();
            if (pages == 0 && (control == 16 || control == 32 || control == 20)) {
                // what NextPacket() continues
                const std::uint32_t size = control == 20 ? fields : fields & 0xFFFF;
                last_ = {frame_.bus, sa, da, control == 20, pgn, (size + 6) / 7, 0};
            }
            data[0] = control;
            for (int i = 0; i < 4; ++i) data[1 + i] = static_cast<std::uint8_t>(fields >> 8 * i);
            for (int i = 0; i < 3; ++i) data[5 + i] = static_cast<std::uint8_t>(pgn >> 8 * i);
        } else {
            data[0] = bytes.Next() % 6;
            for (int i = 1; i < 8; ++i) data[i] = bytes.Next();
        }
        std::size_t length = 8;
        if ((what & 0x80) && (bytes.Next() & 1)) length = bytes.Next() % 9;
        Put(pf, pages, sa, da, data, length, control);
    }

    // The next packet of the last session announced (by TP.DT, or by ETP.DT
    // after a DPO every 255 packets), so that long messages complete too.
    void NextPacket() {
        std::uint8_t data[8];
        frame_.bus = last_.bus;
        if (last_.etp && last_.sent % 255 == 0 && !last_.dpo) {
            last_.dpo = true;
            const std::uint32_t count = std::min(255u, last_.packets - last_.sent % last_.packets);
            const std::uint32_t offset = last_.sent % last_.packets;
            const std::uint8_t dpo[] = {22,
                                        static_cast<std::uint8_t>(count),
                                        static_cast<std::uint8_t>(offset),
                                        static_cast<std::uint8_t>(offset >> 8),
                                        static_cast<std::uint8_t>(offset >> 16),
                                        static_cast<std::uint8_t>(last_.pgn),
                                        static_cast<std::uint8_t>(last_.pgn >> 8),
                                        static_cast<std::uint8_t>(last_.pgn >> 16)};
            return Put(kPfEtpCm, 0, last_.sa, last_.da, dpo, 8, 22);
        }
        const std::uint32_t packet = last_.sent++ % std::min(last_.packets, last_.etp ? ~0u : 255u);
        last_.dpo = last_.sent % 255 != 0;
        data[0] = static_cast<std::uint8_t>(last_.etp ? packet % 255 + 1 : packet + 1);
        for (int i = 1; i < 8; ++i)
            data[i] = static_cast<std::uint8_t>(packet * 7 + static_cast<std::uint32_t>(i));
        Put(last_.etp ? kPfEtpDt : kPfTpDt, 0, last_.sa, last_.da, data, 8, 0);
    }

    void Put(std::uint8_t pf, std::uint32_t pages, std::uint8_t sa, std::uint8_t da,
             const std::uint8_t* data, std::size_t length, std::uint8_t control) {
        frame_.id = 0x18000000u | pages | std::uint32_t{pf} << 16 | std::uint32_t{da} << 8 | sa;
        data_.assign(data, data + length);
        frame_.data = data_;
        fed_.push_back({frame_.id, frame_.bus, data_});
        CountAnnouncement(pages, pf, control);
    }

    // An announcement on a bus the reassembler keeps gives one transported
    // message. It keeps the first Limits::maxBuses names (short enough) that
    // transport frames come on.
    void CountAnnouncement(std::uint32_t pages, std::uint8_t pf, std::uint8_t control) {
        if (pages != 0 || (pf != kPfTpCm && pf != kPfTpDt && pf != kPfEtpCm && pf != kPfEtpDt)) {
            return;
        }
        if (std::find(buses_.begin(), buses_.end(), frame_.bus) == buses_.end()) {
            if (buses_.size() == limits_.maxBuses || frame_.bus.size() > Reassembler::kMaxBusName) {
                return;
            }
            buses_.push_back(frame_.bus);
        }
        if (!data_.empty() && ((pf == kPfTpCm && (control == 16 || control == 32)) ||
                               (pf == kPfEtpCm && control == 20))) {
            ++announcements_;
        }
    }

    [[noreturn]] __attribute__((format(printf, 2, 3))) void Fail(const char* format, ...) {
        char what[256];
        va_list args;
        va_start(args, format);
        std::vsnprintf(what, sizeof what, format, args);
        va_end(args);
        std::string text = "line " + std::to_string(frame_.line) + " bus \"" +
                           std::string(frame_.bus.substr(0, 8)) + "\" t " +
                           std::to_string(frame_.seconds) + (frame_.hasTime ? "" : " (no time)");
        char id[16];
        std::snprintf(id, sizeof id, " %08X #", frame_.id);
        text += id;
        for (const std::uint8_t b : data_) {
            std::snprintf(id, sizeof id, "%02X", b);
            text += id;
        }
        fuzz::Fail(std::string_view(text), "%s", what);
    }

    Reassembler::Limits limits_;
    bool defaults_;
    Reassembler reassembler_;
    Frame frame_;
    std::vector<std::uint8_t> data_;
    std::vector<Fed> fed_;
    std::vector<std::string_view> buses_;
    std::size_t announcements_ = 0, transported_ = 0;
    double now_ = 0;
    struct Last {
        std::string_view bus;
        std::uint8_t sa = 0, da = 0;
        bool etp = false;
        std::uint32_t pgn = 0, packets = 0, sent = 0;
        bool dpo = false;  // the DPO of the current 255 packets sent
    } last_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes bytes(data, size);
    const bool defaults = bytes.Next() & 1;
    Reassembler::Limits limits;
    if (!defaults) {
        limits.maxSessions = 6;
        limits.maxEtpBytes = 8192;  // two ETP messages of 4 KiB, or four of 2,000 bytes
        limits.maxEtpSize = 4096;
        limits.maxBuses = 2;
    }
    Harness harness(limits, defaults);
    harness.Run(bytes);
    return 0;
}
