// Frame lines handed to consumers on threads of their own reach every
// consumer as they were given, in order, however often the batches go round
// and whichever consumer is slower; a consumer's exception comes back from
// Finish() and holds up no other.

#include "logs/LineHandoff.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "logs/LogLine.h"

namespace varnock::cli {
namespace {

// Everything a consumer can read of a line, written out.
std::string Describe(std::uint64_t number, const LogLine& line) {
    const CanFrame& f = line.frame;
    char head[160];
    std::snprintf(head, sizeof head, "%llu k%d f%d id%x e%d r%d x%d fd%d d%d len%d dir%d b%d u%d",
                  static_cast<unsigned long long>(number), static_cast<int>(line.kind),
                  static_cast<int>(line.format), f.id, f.extended, f.remote, f.error, f.fd,
                  f.hasData, f.len, static_cast<int>(f.dir), static_cast<int>(f.timeBase),
                  static_cast<int>(f.timeUnit));
    std::string seen = head;
    seen += " [" + std::string(f.time) + "][" + std::string(f.iface) + "][" +
            std::string(line.reason) + "]";
    for (const std::uint8_t byte : f.data) seen += std::to_string(byte) + ".";
    char clock[64];
    std::snprintf(clock, sizeof clock, " %.9f %.3f", f.Seconds(), f.startWallClock);
    return seen + clock;
}

struct Recorder {
    std::vector<std::string> Seen;
    std::size_t PauseEvery = 0;  // a slow consumer: a pause every so many lines
    std::size_t ThrowAt = 0;     // a failing one: throws at that line (0: never)

    void BeginInput(std::string_view name) { Seen.push_back("input " + std::string(name)); }
    void Line(std::uint64_t number, const LogLine& line) {
        if (ThrowAt != 0 && Seen.size() == ThrowAt) throw std::runtime_error("consumer failed");
        if (PauseEvery != 0 && Seen.size() % PauseEvery == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        Seen.push_back(Describe(number, line));
    }
};

// Two inputs of frame lines of every kind the readers make: classic frames
// of 0 to 8 bytes, CAN FD frames of 12 to 64, remote and error frames, an
// ASC log whose header sets a start on the wall clock, an interface name
// longer than a batch's text (which must grow with the lines before kept),
// numbers with gaps between them. More lines than the
// batches hold, so that they go round several times.
struct Log {
    struct Input {
        std::string Name;
        std::vector<std::string> Lines;
    };
    std::vector<Input> Inputs;
};

Log MakeLog() {
    std::mt19937 random(1939);
    const auto hex = [&](int bytes) {
        std::string text;
        for (int i = 0; i < 2 * bytes; ++i) text += "0123456789ABCDEF"[random() % 16];
        return text;
    };
    Log log;
    log.Inputs.push_back({"bus.log", {}});
    char line[80000];
    for (int i = 0; i < 50000; ++i) {
        const double t = 1634254884.0 + i * 0.000731;
        const std::string bus = i % 10007 == 5000 ? std::string(70000, 'c')
                                : i % 3 == 0      ? "can1"
                                                  : "can0";
        switch (random() % 10) {
            case 0: {
                static constexpr int kFd[] = {12, 16, 20, 24, 32, 48, 64};
                std::snprintf(line, sizeof line, "(%.6f) %s 18FEF2%02X##1", t, bus.c_str(),
                              i % 256);
                log.Inputs[0].Lines.push_back(line + hex(kFd[random() % 7]));
                continue;
            }
            case 1: std::snprintf(line, sizeof line, "(%.6f) %s 18EA00F9#R", t, bus.c_str()); break;
            case 2:
                std::snprintf(line, sizeof line, "(%.6f) %s 20000080#0000000000000000", t,
                              bus.c_str());
                break;
            case 3:
                std::snprintf(line, sizeof line, "(%.6f) %s %03X#%s", t, bus.c_str(), i % 0x800,
                              hex(static_cast<int>(random() % 9)).c_str());
                break;
            default:
                std::snprintf(line, sizeof line, "(%.6f) %s 0CF004%02X#%s", t, bus.c_str(), i % 256,
                              hex(static_cast<int>(random() % 9)).c_str());
        }
        log.Inputs[0].Lines.push_back(line);
    }
    log.Inputs.push_back(
        {"trace.asc", {"date Mon Oct 15 12:00:00.000 pm 2021", "base hex  timestamps absolute"}});
    for (int i = 0; i < 3000; ++i) {
        std::snprintf(line, sizeof line,
                      "   %.6f %d  CF004%02Xx        Rx   d 8 DF 00 00 FF FF FF %02X FF", i * 0.01,
                      1 + i % 2, i % 256, i % 256);
        std::string text = line;
        if (i % 1000 == 7) text += " Length = 272000 " + std::string(100000, 'y');
        log.Inputs[1].Lines.push_back(text);
    }
    return log;
}

// Feeds `log`'s frame lines to `handoff` as the reading thread does: each
// recognised from one buffer that the next line overwrites.
template <class Handoff>
void Feed(const Log& log, Handoff& handoff) {
    std::string buffer;
    for (const Log::Input& input : log.Inputs) {
        LogLineRecogniser recogniser;
        handoff.BeginInput(input.Name);
        std::uint64_t number = 0;
        for (const std::string& text : input.Lines) {
            number += 1 + text.size() % 3;  // the lines between frames are not handed on
            buffer.assign(text);
            const LogLine recognised = recogniser.Recognise(buffer);
            if (recognised.kind == LineKind::Frame) handoff.Line(number, recognised);
        }
    }
}

TEST(LineHandoffTest, EveryConsumerSeesEveryLineAsGiven) {
    const Log log = MakeLog();
    Recorder direct;
    {
        LineHandoff<Recorder, Recorder> handoff(false, &direct, nullptr);
        Feed(log, handoff);
        handoff.Finish();
    }
    ASSERT_GT(direct.Seen.size(), 50000u);

    Recorder fast;
    Recorder slow;
    slow.PauseEvery = 2000;
    {
        LineHandoff<Recorder, Recorder> handoff(true, &fast, &slow);
        Feed(log, handoff);
        handoff.Finish();
    }
    EXPECT_TRUE(fast.Seen == direct.Seen);
    EXPECT_TRUE(slow.Seen == direct.Seen);

    Recorder alone;
    {
        LineHandoff<Recorder, Recorder> handoff(true, nullptr, &alone);
        Feed(log, handoff);
        handoff.Finish();
    }
    ASSERT_EQ(alone.Seen.size(), direct.Seen.size());
    for (std::size_t i = 0; i < direct.Seen.size(); ++i)
        ASSERT_EQ(alone.Seen[i], direct.Seen[i]) << "line " << i;
}

TEST(LineHandoffTest, AConsumersExceptionComesBackFromFinish) {
    const Log log = MakeLog();
    Recorder failing;
    failing.ThrowAt = 5000;
    Recorder other;
    LineHandoff<Recorder, Recorder> handoff(true, &failing, &other);
    Feed(log, handoff);
    EXPECT_THROW(handoff.Finish(), std::runtime_error);
    EXPECT_EQ(failing.Seen.size(), 5000u);
    Recorder direct;
    LineHandoff<Recorder, Recorder> straight(false, &direct, nullptr);
    Feed(log, straight);
    EXPECT_EQ(other.Seen.size(), direct.Seen.size());
}

}  // namespace
}  // namespace varnock::cli
