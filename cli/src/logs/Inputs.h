#pragma once

// The inputs of `log` and `summary` read one after the other, line by line:
// each line recognised and handed to a consumer, with the messages about
// inputs that cannot be read, about lines no format knows (--strict) and the
// progress of a big file.
//
// A consumer has
//   void BeginInput(std::string_view name);
//   void Line(const InputLine&, std::uint64_t number, const LogLine&);
//   void Piece(const InputLine&, std::uint64_t number);  // of an overlong line
//
// A BLF binary log comes to the consumer as a text log would: each frame as
// a line of candump's log format, numbered by its object's number in the
// file, with the frame read from the object (Blf.h); so do an MF4 bus log's
// frames, in time order and numbered from 1 (Mf4.h).
//
// RunSplit() reads a big file on several threads at once, each with a
// consumer of its own, and writes what one consumer would (SplitInputs.h).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "logs/Blf.h"
#include "logs/Input.h"
#include "logs/LogLine.h"
#include "logs/Mf4.h"
#include "text/OutputBuffer.h"

namespace varnock::cli {

struct InputSettings {
    // Report every non-empty line that is no frame, comment or header.
    bool Strict = false;
    // Show progress on standard error when it is a terminal and a file is big.
    bool Progress = true;
    std::size_t LineCapacity = LineReader::kDefaultCapacity;
};

inline constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// What of line `number` is recognised: a UTF-8 byte order mark, which editors
// on Windows put first, is no part of the first line (it is still written
// out with it).
inline std::string_view LineBody(std::string_view body, std::uint64_t number) noexcept {
    if (number == 1 && body.starts_with(kUtf8ByteOrderMark))
        body.remove_prefix(kUtf8ByteOrderMark.size());
    return body;
}

// How RunSplit() splits big inputs.
struct SplitSettings {
    // Threads that read chunks of lines at once; fewer than 2 split nothing.
    std::size_t Threads = 0;
    // Regular files at least this big are split; others are read as Run() reads them.
    std::uint64_t MinimumSize = std::uint64_t{4} << 20;
    // The bytes of lines in a chunk.
    std::size_t ChunkSize = std::size_t{64} << 10;
    // The output the workers hold, all together, before their turn to write
    // it: a worker whose share fills waits for its turn, and writes from then
    // on. (With Debian's J1939 DBC, a chunk's rows of JSON are about 2.7 MB.)
    std::size_t HeldOutput = std::size_t{8} << 20;
};

class InputRunner final : private ReadObserver {
public:
    // Progress is shown for files above this size.
    static constexpr std::uint64_t kProgressThreshold = std::uint64_t{64} << 20;

    // `out` is flushed before each read of an input that is no regular file
    // (a pipe or a terminal), so that a live log shows its lines as they come.
    InputRunner(OutputBuffer& out, const InputSettings& settings);

    // Reads the named inputs ("-" is standard input; none at all: standard
    // input alone). False when an input could not be read or, with Strict, a
    // line was not known; each was reported.
    template <class Consumer>
    bool Run(std::span<const std::string> names, Consumer& consumer);

    // As Run(), with each big regular file's lines split into chunks that
    // `split.Threads` workers read at once (SplitInputs.h, which defines it).
    // `serial` reads the lines that depend on the lines before them, in
    // order; `makeWorker(OutputBuffer&)` gives each thread its own consumer
    // (a reference it keeps), which writes to that buffer.
    template <class Consumer, class MakeWorker>
    bool RunSplit(std::span<const std::string> names, Consumer& serial, const SplitSettings& split,
                  MakeWorker makeWorker);

private:
    template <class Consumer, class Worker>
    class SplitWorker;

    static std::span<const std::string> Inputs(std::span<const std::string> names) noexcept;
    // The lines of the input started; false when, with Strict, any was reported.
    template <class Consumer>
    bool ReadLines(std::string_view name, Consumer& consumer);
    // The lines of the input started, in chunks for RunSplit()'s workers,
    // the `input`th; false when the run was stopped.
    bool SendLines(class LineChunks& chunks, std::size_t input, std::size_t chunkSize);
    int Open(const std::string& name);  // -1 when reported as unreadable
    void StartInput(int fd, std::string_view name);
    bool FinishInput(int fd, std::string_view name);  // false when a read failed
    void ReportLine(std::string_view name, std::uint64_t number, std::string_view reason);
    void ReportOverlong(std::string_view name, std::uint64_t number);
    // The frames of a BLF input; false when a log container was damaged or,
    // with Strict, objects were skipped.
    template <class Consumer>
    bool RunBlf(BlfReader& blf, std::string_view name, Consumer& consumer);
    // With Strict, names the types of the objects skipped; false if any.
    bool ReportSkipped(std::string_view name, const BlfReader& blf);
    void ReportDamage(std::string_view name, std::string_view damage);
    // The frames of an MF4 input, and with Strict the channel groups of
    // other records skipped (Mf4Input.cpp); false when, with Strict, any were.
    template <class Consumer>
    bool RunMf4(Mf4Reader& mf4, std::string_view name, Consumer& consumer);
    bool ReportSkipped(std::string_view name, Mf4Reader& mf4);

    void BeforeRead() override;
    void AfterRead(std::uint64_t bytesSoFar) override;

    OutputBuffer& out_;
    InputSettings settings_;
    LineReader reader_;
    LogLineRecogniser recogniser_;
    BlfFrame blfFrame_;
    Mf4Frame mf4Frame_;
    bool live_ = false;               // flush before each read
    std::uint64_t regularSize_ = 0;   // the size of the input when it is a regular file, else 0
    bool splitProblem_ = false;       // RunSplit(): a worker's line was reported
    std::uint64_t lastNumber_ = 0;    // of the input's last line or BLF object read
    std::uint64_t progressSize_ = 0;  // the size of the file whose progress is shown, or 0
    int progressPercent_ = -1;
    std::string progressName_;
};

template <class Consumer>
bool InputRunner::Run(std::span<const std::string> names, Consumer& consumer) {
    bool ok = true;
    for (const std::string& name : Inputs(names)) {
        const int fd = Open(name);
        if (fd < 0) {
            ok = false;
            continue;
        }
        StartInput(fd, name);
        consumer.BeginInput(name);
        ok = ReadLines(name, consumer) && ok;
        if (BlfReader* const blf = reader_.Blf()) ok = RunBlf(*blf, name, consumer) && ok;
        if (Mf4Reader* const mf4 = reader_.Mf4()) ok = RunMf4(*mf4, name, consumer) && ok;
        if (!FinishInput(fd, name)) ok = false;
    }
    return ok;
}

template <class Consumer>
bool InputRunner::ReadLines(std::string_view name, Consumer& consumer) {
    bool ok = true;
    InputLine line;
    std::uint64_t number = 1;
    while (reader_.Next(line)) {
        if (line.overlong) {
            consumer.Piece(line, number);
            if (line.complete) {
                if (settings_.Strict) {
                    ReportOverlong(name, number);
                    ok = false;
                }
                ++number;
            }
            continue;
        }
        const LogLine recognised = recogniser_.Recognise(LineBody(line.body, number));
        if (settings_.Strict && recognised.kind == LineKind::Other) {
            ReportLine(name, number, recognised.reason);
            ok = false;
        }
        consumer.Line(line, number, recognised);
        ++number;
    }
    lastNumber_ = number - 1;
    return ok;
}

template <class Consumer>
bool InputRunner::RunBlf(BlfReader& blf, std::string_view name, Consumer& consumer) {
    // Only a consumer that says so is given each frame's candump line: the
    // others read the frame alone, and the line would cost a quarter of the
    // time of reading a BLF file.
    if constexpr (requires { consumer.WantsLineText(); }) {
        blf.WriteLines(consumer.WantsLineText());
    } else {
        blf.WriteLines(false);
    }
    InputLine line{{}, "\n", false, true};
    bool damaged = false;
    for (;;) {
        while (blf.Next(blfFrame_)) {
            line.body = blfFrame_.text;
            consumer.Line(line, blfFrame_.number, blfFrame_.line);
        }
        if (blf.Damage().empty()) break;
        ReportDamage(name, blf.Damage());  // and read on after it
        damaged = true;
    }
    lastNumber_ = blf.Objects();
    return ReportSkipped(name, blf) && !damaged;
}

template <class Consumer>
bool InputRunner::RunMf4(Mf4Reader& mf4, std::string_view name, Consumer& consumer) {
    if constexpr (requires { consumer.WantsLineText(); }) {
        mf4.WriteLines(consumer.WantsLineText());
    } else {
        mf4.WriteLines(false);
    }
    InputLine line{{}, "\n", false, true};
    while (mf4.Next(mf4Frame_)) {
        line.body = mf4Frame_.text;
        consumer.Line(line, mf4Frame_.number, mf4Frame_.line);
    }
    return ReportSkipped(name, mf4);
}

}  // namespace varnock::cli
