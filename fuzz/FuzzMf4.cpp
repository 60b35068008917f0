// libFuzzer target for the MF4 reader: bounded and consistent whatever the bytes.
//
// Input: the first byte sets the most bytes one read at an offset hands over
// (1 to 256, so that blocks and records often take several reads); the rest
// is a file, read as an MDF file whatever its first bytes.
//
// Properties: reading the file in reads of that size by a new reader, on
// the caller's thread alone and each field read the general way, gives the
// same frames and problem as reading it in whole reads by the reader kept
// for every input, which reads its frames on a second thread (Mf4Ahead.h)
// and the fields that can be at once (QuickField); a reader that writes no
// lines reads the same frames (identifier, flags, length, data, interface,
// direction, time); frames are numbered 1, 2, 3, ...; every frame's line,
// read back by the log line recogniser, is the frame the reader gave, its
// time the frame's (the line's six decimals against the frame's own); a
// problem says "offset N: ..." with N within the file; the skipped groups'
// records can be counted.
// AddressSanitizer guards the bounds of every buffer, and the reader's own
// bounds on what a size or count field can make it hold keep the fuzzer's
// memory limit; its loop guards keep the time limit. A broken property prints
// what broke and the line, then aborts: libFuzzer reports it as a crash and
// saves the input.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "logs/LogLine.h"
#include "logs/Mf4.h"

namespace {

using varnock::cli::CanFrame;
using varnock::cli::LineKind;
using varnock::cli::Mf4Frame;
using varnock::cli::Mf4Reader;

struct Reading {
    std::vector<std::string> frames;  // the lines
    std::vector<std::string> facts;   // the frames' fields
    std::string problem;
};

std::string Facts(const CanFrame& f) {
    std::string out = std::to_string(f.id) + " " + std::to_string(f.len) + " " +
                      std::to_string(f.extended | f.error << 1 | f.remote << 2 | f.fd << 3) + " " +
                      std::to_string(static_cast<int>(f.dir)) + " " + std::string(f.time) + " " +
                      std::string(f.iface) + " ";
    out.append(reinterpret_cast<const char*>(f.data.data()), f.data.size());
    return out;
}

// Whether the line's time (six decimals, cut) is the frame's (one to nine).
bool SameTime(std::string_view frame, std::string_view line) {
    const std::size_t common = std::min(frame.size(), line.size());
    if (frame.substr(0, common) != line.substr(0, common)) return false;
    // Decimals the line has and the frame has not are zeros.
    return line.substr(common).find_first_not_of('0') == std::string_view::npos;
}

Reading Read(Mf4Reader& reader, std::string_view file, std::size_t most) {
    reader.Start(
        [file, most](std::uint64_t offset, char* into, std::size_t size) {
            if (offset >= file.size()) return 0L;
            const std::size_t n = std::min({size, most, file.size() - offset});
            std::memcpy(into, file.data() + offset, n);
            return static_cast<long>(n);
        },
        file.size());
    Reading out;
    Mf4Frame frame;
    varnock::cli::LogLineRecogniser recogniser;
    std::uint64_t number = 0;
    while (reader.Next(frame)) {
        if (frame.number != ++number) fuzz::Fail(frame.text, "frames are not numbered 1, 2, 3");
        const CanFrame& f = frame.line.frame;
        if (frame.line.kind != LineKind::Frame) fuzz::Fail(frame.text, "a frame that is no frame");
        out.facts.push_back(Facts(f));
        if (frame.text.empty()) continue;  // a reader told to write no lines
        const varnock::cli::LogLine again = recogniser.Recognise(frame.text);
        const CanFrame& g = again.frame;
        if (again.kind != LineKind::Frame) fuzz::Fail(frame.text, "a frame's line is no frame");
        if (f.id != g.id || f.extended != g.extended || f.error != g.error ||
            f.remote != g.remote || f.fd != g.fd || f.len != g.len || f.data != g.data ||
            f.iface != g.iface || f.dir != g.dir)
            fuzz::Fail(frame.text, "the line reads back as another frame");
        if (!SameTime(f.time, g.time)) fuzz::Fail(frame.text, "the line's time is not the frame's");
        out.frames.emplace_back(frame.text);
    }
    out.problem = reader.Problem();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t most = 1 + std::size_t{data[0]};
    const std::string_view file(reinterpret_cast<const char*>(data) + 1, size - 1);

    // One reader for every input, as the program keeps one, and a new one.
    static Mf4Reader reader;
    reader.ReadAhead(true);
    const Reading whole = Read(reader, file, file.size() + 1);
    Mf4Reader fresh;
    fresh.ReadAhead(false);
    fresh.ReadQuickly(false);
    const Reading pieces = Read(fresh, file, most);
    if (pieces.frames != whole.frames || pieces.facts != whole.facts)
        fuzz::Fail(file.substr(0, 64), "reads in pieces differ");
    if (pieces.problem != whole.problem) fuzz::Fail(pieces.problem, "the problem differs");
    Mf4Reader bare;
    bare.WriteLines(false);
    const Reading frames = Read(bare, file, most);
    if (frames.facts != whole.facts || frames.problem != whole.problem)
        fuzz::Fail(file.substr(0, 64), "the frames without their lines differ");
    if (!whole.problem.empty()) {
        unsigned long long offset = 0;
        if (std::sscanf(whole.problem.c_str(), "offset %llu: ", &offset) != 1 ||
            offset > file.size())
            fuzz::Fail(whole.problem, "a problem without its offset in the file");
    }
    for (const varnock::cli::Mf4Skipped& s : fresh.Skipped()) {
        if (!s.counted) fuzz::Fail(s.why, "a skipped group's records not counted");
    }
    return 0;
}
