// A log read by several threads at once writes what one thread writes,
// byte for byte: the lines a worker takes alone, the lines it leaves to the
// serial consumer (transport frames, headers and the frames they shape, times
// that count from the last, lines no format knows, overlong lines), in order,
// over chunk boundaries anywhere.

#include "logs/SplitInputs.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "dbc/DbcCatalog.h"
#include "dbc/DbcReader.h"
#include "output/SignalWriter.h"
#include "platform/Platform.h"

namespace varnock::cli {
namespace {

// EEC1 as a J1939 DBC lists it, a DM1-like message that comes by BAM, and a
// standard frame's message.
constexpr std::string_view kDbc =
    "BO_ 2364540158 EEC1: 8 Engine\n"
    " SG_ Mode : 0|2@1+ (1,0) [0|3] \"\" Vector__XXX\n"
    " SG_ Speed : 16|16@1+ (0.125,0) [0|8031.875] \"rpm\" Vector__XXX\n"
    "BO_ 2566834942 DM1: 14 Engine\n"
    " SG_ Lamp : 0|8@1+ (1,0) [0|255] \"\" Vector__XXX\n"
    " SG_ Spn : 16|19@1+ (1,0) [0|0] \"\" Vector__XXX\n"
    " SG_ Tail : 96|16@1+ (1,0) [0|0] \"\" Vector__XXX\n"
    "BO_ 1024 Plain: 2 Other\n"
    " SG_ Level : 0|16@1- (0.5,0) [0|0] \"V\" Vector__XXX\n"
    "BA_DEF_ \"ProtocolType\" STRING;\n"
    "BA_DEF_ BO_ \"VFrameFormat\" ENUM \"StandardCAN\",\"ExtendedCAN\",\"J1939PG\";\n"
    "BA_ \"ProtocolType\" \"J1939\";\n"
    "BA_ \"VFrameFormat\" BO_ 1024 0;\n";

// One round of lines; `round` varies the data and times.
std::string Round(int round) {
    const std::string t = "(16342548" + std::to_string(10 + round) + ".";
    std::string text;
    for (int i = 0; i < 12; ++i) {
        char data[17];
        std::snprintf(data, sizeof data, "%02X%02X%02X00FFFFFFFF", (round + i) & 3, i * 17,
                      (round * 7 + i) & 0xFF);
        text += t + std::to_string(100000 + i) + ") can0 0CF004" + (i % 3 ? "00" : "01") + "#" +
                data + "\n";
    }
    text += t + "200000) can1 400#1234\r\n";     // a standard frame, CRLF
    text += t + "200001) can1 18FEF100#FFFF\n";  // no message of the DBC
    text += "# a comment\n\n";
    // DM1 by BAM: 14 bytes in two packets, with a frame between them.
    text += t + "300000) can0 1CECFF00#200E0002FFCAFE00\n";
    text += t + "300001) can0 1CEBFF00#0140FF" + (round % 2 ? "A1" : "B2") + "030401FF\n";
    text += t + "300002) can0 0CF00400#01102000FFFFFFFF\n";
    text += t + "300003) can0 1CEBFF00#02FFFF0708090A0B\n";
    text += "not a frame at all\n";
    // Times that count from the last (candump -td), and an ASC header with
    // the frames it shapes.
    text += " (000.005001)  can0  0CF00400   [8]  01 10 20 00 FF FF FF FF\n";
    text += "base dec  timestamps relative\n";
    text += "   0.000622 1  217056256x        Rx   d 8 3 0 32 0 255 255 255 255\n";
    text += "base hex  timestamps absolute\n";
    text += std::string(round == 1 ? 300 : 20, 'x') + "\n";  // overlong at 256
    return text;
}

std::string Log(int rounds, bool bom) {
    std::string text = bom ? "\xEF\xBB\xBF" : "";
    for (int i = 0; i < rounds; ++i) text += Round(i);
    text += "(1634254999.000001) can0 0CF00400#0310200000000000";  // no line ending
    return text;
}

struct TempFile {
    explicit TempFile(const std::string& text) {
        char name[] = "/tmp/varnock-split-XXXXXX";
        const int fd = ::mkstemp(name);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(platform::Write(fd, text.data(), text.size()),
                  static_cast<std::ptrdiff_t>(text.size()));
        ::close(fd);
        path = name;
    }
    ~TempFile() { ::unlink(path.c_str()); }
    std::string path;
};

struct Reading {
    std::string out;
    bool ok = false;
    std::uint64_t rows = 0;
    std::uint64_t workerRows = 0;
    std::uint64_t beyond = 0;
};

// Reads `paths` as `split` says (Threads below 2: on one), every file of at
// least 1000 bytes split.
Reading Read(const dbc::Catalog& catalog, OutputStyle style, const std::vector<std::string>& paths,
             SplitSettings split) {
    Reading r;
    const FrameFilter filter;
    const SignalSelection all;
    InputSettings settings;
    settings.Strict = true;
    settings.Progress = false;
    settings.LineCapacity = 256;
    split.MinimumSize = 1000;
    std::vector<std::unique_ptr<SignalWriter>> workers;
    {
        OutputBuffer out(r.out);
        SignalWriter serial(out, style, catalog, filter, all);
        InputRunner runner(out, settings);
        serial.Begin();
        r.ok = runner.RunSplit(paths, serial, split, [&](OutputBuffer& workerOut) -> SignalWriter& {
            return *workers.emplace_back(
                std::make_unique<SignalWriter>(workerOut, style, catalog, filter, all));
        });
        serial.End();
        out.Flush();
        r.rows = serial.RowsWritten();
        r.beyond = serial.SignalsBeyondData();
    }
    for (const auto& worker : workers) {
        r.workerRows += worker->RowsWritten();
        r.beyond += worker->SignalsBeyondData();
    }
    r.rows += r.workerRows;
    return r;
}

// Where two outputs part: the first line that differs, with its number; empty
// when they are the same.
std::string Difference(std::string_view want, std::string_view got) {
    std::size_t line = 1;
    while (!want.empty() || !got.empty()) {
        const std::string_view a = want.substr(0, want.find('\n'));
        const std::string_view b = got.substr(0, got.find('\n'));
        if (a != b || want.empty() != got.empty())
            return "line " + std::to_string(line) + ": want " + std::string(a) + "\n got " +
                   std::string(b);
        want.remove_prefix(std::min(want.size(), a.size() + 1));
        got.remove_prefix(std::min(got.size(), b.size() + 1));
        ++line;
    }
    return {};
}

// Standard error shut for the test's lifetime: each reading reports the same
// lines no format knows.
struct QuietErrors {
    QuietErrors() : saved(::dup(2)) {
#if defined(_WIN32)
        const int null = ::open("NUL", O_WRONLY);
#else
        const int null = ::open("/dev/null", O_WRONLY);
#endif
        ::dup2(null, 2);
        ::close(null);
    }
    ~QuietErrors() {
        ::dup2(saved, 2);
        ::close(saved);
    }
    int saved;
};

dbc::Catalog Catalog() {
    dbc::Catalog catalog;
    dbc::DbcResult dbc = dbc::ReadDbcText(kDbc, "t.dbc");
    EXPECT_TRUE(dbc.Db) << dbc.Error;
    catalog.Add(std::move(dbc.Db));
    catalog.Seal();
    return catalog;
}

TEST(SplitInputsTest, ReadsAsOneThreadReads) {
    const dbc::Catalog catalog = Catalog();
    const QuietErrors quiet;
    // Two big files around a small one, which is read whole by the serial
    // consumer, and a file that cannot be opened.
    const TempFile big(Log(40, true));
    const TempFile small("(1634254884.000001) can0 0CF00400#0110200000000000\n");
    const TempFile other(Log(25, false));
    const std::vector<std::string> paths = {big.path, small.path, "/nonexistent/log", other.path};
    for (const OutputStyle style : {OutputStyle::Text, OutputStyle::Json, OutputStyle::Csv}) {
        SCOPED_TRACE(static_cast<int>(style));
        const Reading one = Read(catalog, style, paths, {});
        EXPECT_FALSE(one.ok);  // the lines no format knows, the missing file
        // EEC1 in 12 frames a round, DM1 once, Plain once, the -td and ASC frames.
        EXPECT_GT(one.rows, 65u * (12 * 2 + 3 + 4));
        // Threads, chunk size and the output held before a worker's turn
        // (1: the least a buffer holds, so that workers wait in mid-chunk).
        const SplitSettings splits[] = {
            {2, 0, 1, SplitSettings{}.HeldOutput},
            {2, 0, 61, 1},
            {3, 0, 61, 1},
            {2, 0, 700, SplitSettings{}.HeldOutput},
            {3, 0, 700, 1},
            {2, 0, 4096, 1},
            {3, 0, 4096, SplitSettings{}.HeldOutput},
            {2, 0, 1 << 20, 1},
            {3, 0, 1 << 20, SplitSettings{}.HeldOutput},
        };
        for (const SplitSettings& split : splits) {
            SCOPED_TRACE(testing::Message()
                         << split.Threads << " threads, chunks of " << split.ChunkSize << ", "
                         << split.HeldOutput << " bytes held");
            const Reading got = Read(catalog, style, paths, split);
            EXPECT_EQ(Difference(one.out, got.out), "");
            EXPECT_EQ(got.ok, one.ok);
            EXPECT_EQ(got.rows, one.rows);
            EXPECT_EQ(got.beyond, one.beyond);
            EXPECT_GT(got.workerRows, one.rows / 2);  // the workers did write
        }
    }
}

TEST(SplitInputsTest, AClosedOutputStopsEveryThread) {
#if defined(_WIN32)
    GTEST_SKIP() << "a closed pipe is not an error a write reports there";
#else
    const dbc::Catalog catalog = Catalog();
    const TempFile big(Log(400, false));
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    ::close(pipe[0]);
    std::signal(SIGPIPE, SIG_IGN);
    const FrameFilter filter;
    const SignalSelection all;
    SplitSettings split;
    split.Threads = 2;
    split.MinimumSize = 1;
    split.ChunkSize = 512;
    std::vector<std::unique_ptr<SignalWriter>> workers;
    OutputBuffer out(pipe[1]);
    SignalWriter serial(out, OutputStyle::Json, catalog, filter, all);
    InputRunner runner(out, InputSettings{});
    const std::vector<std::string> paths = {big.path};
    EXPECT_THROW(runner.RunSplit(paths, serial, split,
                                 [&](OutputBuffer& workerOut) -> SignalWriter& {
                                     return *workers.emplace_back(std::make_unique<SignalWriter>(
                                         workerOut, OutputStyle::Json, catalog, filter, all));
                                 }),
                 OutputClosed);
    ::close(pipe[1]);
#endif
}

}  // namespace
}  // namespace varnock::cli
