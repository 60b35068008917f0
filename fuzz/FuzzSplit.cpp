// libFuzzer target for `signals` reading a file on several threads at once
// (logs/SplitInputs.h): the same output as one thread, whatever the input.
//
// Input: byte 0 sets the chunk size (1 to 256 bytes, so that chunks end
// anywhere, inside transport transfers too); byte 1 the line buffer (16 to
// 271 bytes, so that long lines come in pieces) and, in its top bits, the
// number of worker threads (2 to 5); byte 2 the output style and, in its top
// bit, the least output held before a worker's turn; the rest is the file.
//
// Property: split reading writes byte for byte what one thread writes, with
// the same result, rows and signals not decoded. A broken property prints
// where the outputs part, then aborts: libFuzzer reports it as a crash and
// saves the input.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "analysis/Filter.h"
#include "dbc/DbcCatalog.h"
#include "dbc/DbcReader.h"
#include "logs/SplitInputs.h"
#include "output/SignalWriter.h"
#include "text/OutputBuffer.h"

namespace {

using namespace varnock::cli;

// A J1939 message with a state, a scaled value and a float, one that comes
// by transport (DM1), and a standard frame's message.
constexpr std::string_view kDbc =
    "BO_ 2364540158 EEC1: 8 Engine\n"
    " SG_ Mode : 0|2@1+ (1,0) [0|3] \"\" Vector__XXX\n"
    " SG_ Speed : 16|16@1+ (0.125,0) [0|8031.875] \"rpm\" Vector__XXX\n"
    " SG_ Level : 32|32@1- (1,0) [0|0] \"V\" Vector__XXX\n"
    "BO_ 2566834942 DM1: 14 Engine\n"
    " SG_ Lamp : 0|8@1+ (1,0) [0|255] \"\" Vector__XXX\n"
    " SG_ Spn : 16|19@1+ (1,0) [0|0] \"\" Vector__XXX\n"
    " SG_ Tail : 96|16@1+ (1,0) [0|0] \"\" Vector__XXX\n"
    "BO_ 1024 Plain: 2 Other\n"
    " SG_ Low : 0|16@0- (0.5,0) [0|0] \"V\" Vector__XXX\n"
    "BA_DEF_ \"ProtocolType\" STRING;\n"
    "BA_DEF_ BO_ \"VFrameFormat\" ENUM \"StandardCAN\",\"ExtendedCAN\",\"J1939PG\";\n"
    "BA_ \"ProtocolType\" \"J1939\";\n"
    "BA_ \"VFrameFormat\" BO_ 1024 0;\n"
    "SIG_VALTYPE_ 2364540158 Level : 1;\n"
    "VAL_ 2364540158 Mode 0 \"Off\" 1 \"On\";\n";

const dbc::Catalog& Dbc() {
    static const dbc::Catalog catalog = [] {
        dbc::Catalog c;
        dbc::DbcResult result = dbc::ReadDbcText(kDbc, "fuzz.dbc");
        if (!result.Db) std::abort();
        c.Add(std::move(result.Db));
        c.Seal();
        return c;
    }();
    return catalog;
}

const fuzz::MemoryFile& Input() {
    static const fuzz::MemoryFile file("fuzz-split");
    return file;
}

struct Reading {
    std::string out;
    bool ok = false;
    std::uint64_t rows = 0;
    std::uint64_t beyond = 0;
};

Reading Read(OutputStyle style, std::size_t capacity, const SplitSettings& split) {
    Reading r;
    const FrameFilter filter;
    const SignalSelection all;
    InputSettings settings;
    settings.Progress = false;
    settings.LineCapacity = capacity;
    std::vector<std::unique_ptr<SignalWriter>> workers;
    {
        OutputBuffer out(r.out);
        SignalWriter serial(out, style, Dbc(), filter, all);
        InputRunner runner(out, settings);
        const std::string paths[] = {Input().Path()};
        serial.Begin();
        r.ok = runner.RunSplit(paths, serial, split, [&](OutputBuffer& workerOut) -> SignalWriter& {
            return *workers.emplace_back(
                std::make_unique<SignalWriter>(workerOut, style, Dbc(), filter, all));
        });
        serial.End();
        out.Flush();
        r.rows = serial.RowsWritten();
        r.beyond = serial.SignalsBeyondData();
    }
    for (const auto& worker : workers) {
        r.rows += worker->RowsWritten();
        r.beyond += worker->SignalsBeyondData();
    }
    return r;
}

[[noreturn]] void Fail(const char* what, std::string_view one, std::string_view split) {
    std::size_t at = 0;
    while (at < one.size() && at < split.size() && one[at] == split[at]) ++at;
    const std::size_t line = one.rfind('\n', at == 0 ? 0 : at - 1);
    const std::size_t from = line == std::string_view::npos ? 0 : line + 1;
    std::fprintf(stderr, "\n==== property broken: %s; outputs part at byte %zu\none:", what, at);
    fuzz::PrintLine(one.substr(from, 200));
    std::fprintf(stderr, "split:");
    fuzz::PrintLine(split.substr(from, 200));
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    SplitSettings split;
    split.ChunkSize = 1 + data[0];
    split.MinimumSize = 0;
    const std::size_t capacity = 16 + (data[1] & 0xFF);
    const OutputStyle styles[] = {OutputStyle::Text, OutputStyle::Json, OutputStyle::Csv};
    const OutputStyle style = styles[(data[2] & 0x7F) % 3];
    if (data[2] & 0x80) split.HeldOutput = 1;  // workers wait for their turn in mid-chunk
    Input().Write({reinterpret_cast<const char*>(data + 3), size - 3});

    SplitSettings one = split;
    one.Threads = 1;
    split.Threads = 2 + (data[1] >> 6);
    const Reading serial = Read(style, capacity, one);
    const Reading parallel = Read(style, capacity, split);
    if (parallel.out != serial.out) Fail("the outputs differ", serial.out, parallel.out);
    if (parallel.ok != serial.ok || parallel.rows != serial.rows ||
        parallel.beyond != serial.beyond) {
        Fail("the results differ", serial.out, parallel.out);
    }
    return 0;
}
