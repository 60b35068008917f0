// libFuzzer target for the text output of `log`: lossless whatever the input.
//
// Input: the first byte sets the size of the line buffer (1 to 256 bytes, so
// that long lines come in pieces often); the rest is a file, read by the
// program's own input loop and written by its text writer.
//
// Property: every input line comes out once, in order, byte for byte with its
// own ending, and only a line the recogniser takes for a frame (and that fit
// the buffer) gets an annotation: ` ; pri ...` for a 29-bit frame, a note for
// an 11-bit or error frame, appended before the ending and holding no line
// break. Nothing else is written. A broken property prints what broke and the
// line, then aborts: libFuzzer reports it as a crash and saves the input.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "analysis/Filter.h"
#include "logs/Encoding.h"
#include "logs/Inputs.h"
#include "logs/LogLine.h"
#include "output/LogWriter.h"
#include "text/OutputBuffer.h"
#include "varnock/PgnNameTable.h"

namespace {

using varnock::cli::CanFrame;
using varnock::cli::LineKind;
using varnock::cli::LogLine;
using varnock::cli::LogLineRecogniser;

[[noreturn]] void Fail(std::size_t number, std::string_view line, const char* what) {
    std::fprintf(stderr, "\n==== property broken at line %zu: %s", number, what);
    fuzz::PrintLine(line);
    std::abort();
}

const varnock::PgnNameTable& Names() {
    static const varnock::PgnNameTable table = [] {
        varnock::PgnNameTable t;
        t.Fill();
        return t;
    }();
    return table;
}

const fuzz::MemoryFile& Input() {
    static const fuzz::MemoryFile file("fuzz-log");
    return file;
}

// What an annotation of `recognised` starts with; empty when it gets none.
std::string_view AnnotationStart(const LogLine& recognised) {
    if (recognised.kind != LineKind::Frame) return {};
    const CanFrame& frame = recognised.frame;
    if (frame.error) return " ; error frame, not J1939";
    if (!frame.extended) return " ; 11-bit identifier ";
    return " ; pri ";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t capacity = 1 + std::size_t{data[0]};
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    Input().Write(text);

    // One writer for every run, as one serves every input of the program; its
    // output buffer is the smallest, so that records often straddle a flush.
    static std::string output;
    static varnock::cli::OutputBuffer out(output, varnock::cli::OutputBuffer::kMinimumCapacity);
    static const varnock::cli::FrameFilter filter;
    static varnock::cli::LogWriter writer(out, varnock::cli::OutputStyle::Text, Names(), filter);
    output.clear();
    varnock::cli::InputSettings settings;
    settings.Progress = false;
    settings.LineCapacity = capacity;
    varnock::cli::InputRunner runner(out, settings);
    const std::string names[] = {Input().Path()};
    // The first read, of at most the line buffer's size, tells the encoding:
    // gzip is inflated, a BLF log read object by object and an MF4 log by
    // its blocks (whatever they hold, no lossless text to check; fuzz_blf
    // and fuzz_mf4 check those readers), an encoding that is no text is
    // refused with nothing written.
    const varnock::cli::Sniffed sniffed = varnock::cli::SniffEncoding(text.substr(0, capacity));
    const bool ran = runner.Run(names, writer);
    out.Flush();
    if (sniffed.encoding == varnock::cli::InputEncoding::Gzip ||
        sniffed.encoding == varnock::cli::InputEncoding::Blf ||
        sniffed.encoding == varnock::cli::InputEncoding::Mf4)
        return 0;
    if (sniffed.encoding == varnock::cli::InputEncoding::Other) {
        if (ran || !output.empty())
            Fail(0, text.substr(0, 16), "an input that is no text was read");
        return 0;
    }
    if (!ran) std::abort();

    // The input's lines, each checked against what came out for it.
    LogLineRecogniser reference;
    std::string_view rest = output;
    std::size_t number = 0;
    for (std::size_t at = 0; at < text.size();) {
        ++number;
        const std::size_t newline = text.find('\n', at);
        const bool last = newline == std::string_view::npos;
        const std::size_t end = last ? text.size() : newline + 1;
        const std::string_view line = text.substr(at, end - at);
        at = end;
        const bool crlf = !last && line.size() >= 2 && line[line.size() - 2] == '\r';
        const std::string_view ending = last ? "" : crlf ? "\r\n" : "\n";
        const std::string_view body = line.substr(0, line.size() - ending.size());
        const bool overlong = last ? line.size() >= capacity : line.size() > capacity;

        if (rest.substr(0, body.size()) != body)
            Fail(number, line, "the line is not written as it stands");
        rest.remove_prefix(body.size());
        // A UTF-8 byte order mark is written out but no part of the first line.
        const std::string_view bom = varnock::cli::kUtf8ByteOrderMark;
        const std::string_view read =
            number == 1 && body.starts_with(bom) ? body.substr(bom.size()) : body;
        const std::string_view start = overlong ? "" : AnnotationStart(reference.Recognise(read));
        std::size_t annotation = last ? rest.size() : rest.find('\n');
        if (annotation == std::string_view::npos) Fail(number, line, "the line ending is lost");
        if (crlf) {
            if (annotation == 0 || rest[annotation - 1] != '\r')
                Fail(number, line, "CRLF became LF");
            --annotation;
        }
        const std::string_view appended = rest.substr(0, annotation);
        if (start.empty() ? !appended.empty() : appended.substr(0, start.size()) != start) {
            Fail(number, line,
                 start.empty() ? "a line that is no frame got an annotation"
                               : "a frame's line lacks its annotation");
        }
        if (appended.find('\r') != std::string_view::npos)
            Fail(number, line, "a CR in the annotation");
        rest.remove_prefix(annotation);
        if (rest.substr(0, ending.size()) != ending) Fail(number, line, "the line ending changed");
        rest.remove_prefix(ending.size());
    }
    if (!rest.empty()) Fail(number, text.substr(0, 0), "more output than lines");
    return 0;
}
