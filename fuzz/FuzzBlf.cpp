// libFuzzer target for the BLF reader: bounded and consistent whatever the bytes.
//
// Input: the first byte sets how many bytes each read hands over (1 to 256,
// so that headers, objects and containers often straddle two reads); the rest
// is a file, read as a BLF log whatever its first bytes.
//
// Properties: reading the file in reads of that size, each container
// inflated when it is come to, gives the same frames, object numbers,
// damaged containers passed over and problem as reading it in one read with
// the containers inflated ahead on a second thread (where the build can);
// the numbers increase;
// every frame's line, read back by the log line recogniser, is the frame the
// reader gave (identifier, flags, length, data, interface, direction, and its
// time the first digits of the reader's); a problem or a damaged container
// says "offset N: ..." with N within the file, each damaged container at a
// greater offset than the one before. AddressSanitizer guards the bounds of every buffer, and
// the reader's own bound on what a size field can make it hold keeps the
// fuzzer's memory limit. A broken property prints what broke and the line,
// then aborts: libFuzzer reports it as a crash and saves the input.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "logs/Blf.h"
#include "logs/LogLine.h"

namespace {

using varnock::cli::BlfFrame;
using varnock::cli::BlfReader;
using varnock::cli::CanFrame;
using varnock::cli::LineKind;

struct Reading {
    std::vector<std::string> frames;  // number and line
    std::vector<std::string> facts;   // number and the frame's fields
    std::vector<std::string> damages;
    std::string problem;
};

// N of "offset N: ...", or more than `size` when there is none.
unsigned long long Offset(const std::string& message, std::size_t size) {
    unsigned long long offset = 0;
    if (std::sscanf(message.c_str(), "offset %llu: ", &offset) != 1) return size + 1;
    return offset;
}

// A frame's fields as text, to compare readings with and without lines.
std::string Facts(std::uint64_t number, const CanFrame& f) {
    std::string out = std::to_string(number) + " " + std::to_string(f.id) + " " +
                      std::to_string(f.len) + " " +
                      std::to_string(f.extended | f.error << 1 | f.remote << 2 | f.fd << 3) + " " +
                      std::to_string(static_cast<int>(f.dir)) + " " + std::string(f.time) + " " +
                      std::string(f.iface) + " ";
    out.append(reinterpret_cast<const char*>(f.data.data()), f.data.size());
    return out;
}

Reading Read(BlfReader& reader, std::string_view file, std::size_t chunk) {
    std::string_view rest = file.substr(std::min(chunk, file.size()));
    reader.Start(file.substr(0, chunk), [&rest, chunk](char* into, std::size_t room) {
        const std::size_t n = std::min({room, chunk, rest.size()});
        std::memcpy(into, rest.data(), n);
        rest.remove_prefix(n);
        return static_cast<long>(n);
    });
    Reading out;
    BlfFrame frame;
    varnock::cli::LogLineRecogniser recogniser;
    std::uint64_t last = 0;
    for (;;) {
        if (!reader.Next(frame)) {
            if (reader.Damage().empty()) break;
            out.damages.emplace_back(reader.Damage());
            continue;
        }
        if (frame.number <= last) fuzz::Fail(frame.text, "object numbers do not increase");
        last = frame.number;
        const CanFrame& f = frame.line.frame;
        out.facts.push_back(Facts(frame.number, f));
        if (frame.text.empty()) continue;  // a reader told to write no lines
        const varnock::cli::LogLine again = recogniser.Recognise(frame.text);
        const CanFrame& g = again.frame;
        if (frame.line.kind != LineKind::Frame || again.kind != LineKind::Frame)
            fuzz::Fail(frame.text, "a frame's line is no frame");
        if (f.id != g.id || f.extended != g.extended || f.error != g.error ||
            f.remote != g.remote || f.fd != g.fd || f.len != g.len || f.data != g.data ||
            f.iface != g.iface || f.dir != g.dir)
            fuzz::Fail(frame.text, "the line reads back as another frame");
        if (f.time.substr(0, g.time.size()) != g.time)
            fuzz::Fail(frame.text, "the line's time is not the frame's cut short");
        out.frames.push_back(std::to_string(frame.number) + " " + std::string(frame.text));
    }
    out.problem = reader.Problem();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t chunk = 1 + std::size_t{data[0]};
    const std::string_view file(reinterpret_cast<const char*>(data) + 1, size - 1);

    // One reader for every input, as the program keeps one, and a new one.
    static BlfReader reader;
    reader.InflateAhead(true);
    const Reading whole = Read(reader, file, file.size() + 1);
    BlfReader fresh;
    fresh.InflateAhead(false);
    const Reading pieces = Read(fresh, file, chunk);
    if (pieces.frames != whole.frames) fuzz::Fail(file.substr(0, 64), "reads in pieces differ");
    if (pieces.problem != whole.problem) fuzz::Fail(pieces.problem, "the problem differs");
    // A reader that writes no lines reads the same frames.
    BlfReader bare;
    bare.WriteLines(false);
    const Reading frames = Read(bare, file, chunk);
    if (pieces.damages != whole.damages) fuzz::Fail(file.substr(0, 64), "the damages differ");
    if (frames.facts != whole.facts || frames.problem != whole.problem ||
        frames.damages != whole.damages)
        fuzz::Fail(file.substr(0, 64), "the frames without their lines differ");
    if (!whole.problem.empty() && Offset(whole.problem, file.size()) > file.size())
        fuzz::Fail(whole.problem, "a problem without its offset in the file");
    unsigned long long before = 0;
    for (const std::string& damage : whole.damages) {
        const unsigned long long offset = Offset(damage, file.size());
        if (offset > file.size() || (before > 0 && offset <= before))
            fuzz::Fail(damage,
                       "a damaged container without its offset in the file, or out of order");
        before = offset;
    }
    return 0;
}
