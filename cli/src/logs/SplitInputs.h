#pragma once

// InputRunner::RunSplit(): a big log file read by several threads at once.
//
// The calling thread reads the file and sends its lines in chunks
// (LineChunks.h); each worker thread recognises a chunk's lines and hands
// those that can be read alone to its own consumer, which writes to the
// worker's buffer. When the chunks before it are written, the worker writes
// its buffer out, and in their places the lines it left: the serial consumer
// reads those, in order, with the runner's recogniser. Output is the same,
// byte for byte, as Run() gives with the serial consumer alone.
//
// A line can be read alone when its reading owes nothing to the lines before
// it: an empty line, or a frame of candump's log format, which the worker's
// consumer also takes alone (Worker::Alone). The facts of a header line
// change no such line, so a worker's recogniser, which sees the header lines
// it leaves, recognises them as the serial one does. Every other line
// (headers, comments, other formats, lines no format knows) is the serial
// consumer's, and so are all lines of an input that is no regular file or is
// smaller than split.MinimumSize, and a BLF file's frames.
//
// A worker holds at most its share of split.HeldOutput before its turn: when
// its buffer fills, it waits for its turn and writes from then on. The
// pieces of an overlong line are given to no consumer (their Piece() is not
// called). Where no thread can be started, the file is read as Run() reads it.

#include <cstring>
#include <exception>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "logs/Inputs.h"
#include "logs/LineChunks.h"

namespace varnock::cli {

template <class Consumer, class Worker>
class InputRunner::SplitWorker final : private OutputSink {
public:
    template <class MakeWorker>
    SplitWorker(InputRunner& runner, Consumer& serial, LineChunks& chunks,
                std::span<const std::string> names, std::size_t held, MakeWorker& makeWorker)
        : runner_(runner),
          serial_(serial),
          chunks_(chunks),
          names_(names),
          out_(static_cast<OutputSink&>(*this), held),
          worker_(makeWorker(out_)) {}

    // Reads the chunks sent until there are no more; an exception stops the run.
    void Run() noexcept {
        try {
            while (LineChunks::Chunk* const chunk = chunks_.Next()) Read(*chunk);
        } catch (const LineChunks::Stopped&) {
        } catch (...) {
            chunks_.Fail(std::current_exception());
        }
    }

private:
    // A line left to the serial consumer, and where its output goes among
    // the worker's.
    struct Left {
        std::size_t at;     // the worker's output held before it
        std::size_t begin;  // the line with its ending, in the chunk's text
        std::size_t size;
        std::uint64_t number;
        bool overlong;
    };

    void Read(LineChunks::Chunk& chunk) {
        chunk_ = &chunk;
        turn_ = false;
        left_.clear();
        if (chunk.input != input_) {
            input_ = chunk.input;
            worker_.BeginInput(names_[input_]);
        }
        const char* const text = chunk.text.data();
        const std::size_t size = chunk.text.size();
        std::size_t overlong = 0;
        std::uint64_t number = chunk.firstNumber;
        for (std::size_t at = 0; at < size; ++number) {
            const void* const feed = std::memchr(text + at, '\n', size - at);
            const std::size_t end =
                feed == nullptr
                    ? size
                    : static_cast<std::size_t>(static_cast<const char*>(feed) - text) + 1;
            const bool cut = overlong < chunk.overlong.size() && chunk.overlong[overlong] == number;
            const Left left{out_.Held(), at, end - at, number, cut};
            at = end;
            if (cut) {
                ++overlong;
                Leave(left);
                continue;
            }
            const InputLine line = LineAt(left);
            const LogLine recognised = recogniser_.Recognise(LineBody(line.body, number));
            if (recognised.kind == LineKind::Empty ||
                (recognised.kind == LineKind::Frame && recognised.format == LogFormat::CandumpLog &&
                 worker_.Alone(recognised))) {
                worker_.Line(line, number, recognised);
            } else {
                Leave(left);
            }
        }
        out_.Flush();  // waits for the turn, at the latest
        chunks_.Done(chunk);
    }

    InputLine LineAt(const Left& left) const {
        const std::string_view whole(chunk_->text.data() + left.begin, left.size);
        InputLine line{whole, {}, false, true};
        if (whole.ends_with('\n')) {
            const std::size_t ending = whole.ends_with("\r\n") ? 2 : 1;
            line.body = whole.substr(0, whole.size() - ending);
            line.ending = whole.substr(whole.size() - ending);
        }
        return line;
    }

    void Leave(const Left& left) {
        if (!turn_) {
            left_.push_back(left);
            return;
        }
        out_.Flush();
        Serial(left);
    }

    // Runs in the chunk's turn.
    void Serial(const Left& left) {
        InputRunner& r = runner_;
        const std::string_view name = names_[input_];
        if (left.overlong) {
            if (r.settings_.Strict) {
                r.ReportOverlong(name, left.number);
                r.splitProblem_ = true;
            }
            return;
        }
        const InputLine line = LineAt(left);
        const LogLine recognised = r.recogniser_.Recognise(LineBody(line.body, left.number));
        if (r.settings_.Strict && recognised.kind == LineKind::Other) {
            r.ReportLine(name, left.number, recognised.reason);
            r.splitProblem_ = true;
        }
        serial_.Line(line, left.number, recognised);
    }

    // The worker's output, when its buffer fills or its chunk is read.
    void Take(std::string_view text) override {
        if (!turn_) {
            if (!chunks_.AwaitTurn(*chunk_)) throw LineChunks::Stopped{};
            turn_ = true;
            std::size_t from = 0;
            for (const Left& left : left_) {
                runner_.out_.AppendThrough(text.substr(from, left.at - from));
                from = left.at;
                Serial(left);
            }
            left_.clear();
            text.remove_prefix(from);
        }
        runner_.out_.AppendThrough(text);
    }

    InputRunner& runner_;
    Consumer& serial_;
    LineChunks& chunks_;
    std::span<const std::string> names_;
    OutputBuffer out_;
    Worker& worker_;
    LogLineRecogniser recogniser_;
    LineChunks::Chunk* chunk_ = nullptr;
    std::size_t input_ = static_cast<std::size_t>(-1);
    bool turn_ = false;  // the chunk's output is next: write at once
    std::vector<Left> left_;
};

template <class Consumer, class MakeWorker>
bool InputRunner::RunSplit(std::span<const std::string> names, Consumer& serial,
                           const SplitSettings& split, MakeWorker makeWorker) {
    if (split.Threads < 2) return Run(names, serial);
    using Worker = std::remove_reference_t<decltype(makeWorker(std::declval<OutputBuffer&>()))>;
    using Thread = SplitWorker<Consumer, Worker>;
    const std::span<const std::string> inputs = Inputs(names);
    LineChunks chunks(split.Threads);
    std::vector<std::unique_ptr<Thread>> workers;
    std::vector<std::thread> threads;
    // However this ends, the workers end before what they use.
    struct Ending {
        LineChunks& chunks;
        std::vector<std::thread>& threads;
        const int exceptions = std::uncaught_exceptions();
        ~Ending() {
            if (std::uncaught_exceptions() > exceptions)
                chunks.Fail(std::make_exception_ptr(LineChunks::Stopped{}));
            chunks.Finish();
            for (std::thread& thread : threads) thread.join();
        }
    };
    bool ok = true;
    {
        const Ending ending{chunks, threads};
        splitProblem_ = false;
        for (std::size_t input = 0; input < inputs.size(); ++input) {
            const std::string& name = inputs[input];
            const int fd = Open(name);
            if (fd < 0) {
                ok = false;
                continue;
            }
            StartInput(fd, name);
            serial.BeginInput(name);
            if (regularSize_ >= split.MinimumSize && workers.empty()) {
                for (std::size_t i = 0; i < split.Threads; ++i) {
                    workers.push_back(std::make_unique<Thread>(*this, serial, chunks, inputs,
                                                               split.HeldOutput / split.Threads,
                                                               makeWorker));
                    try {
                        threads.emplace_back([&thread = *workers.back()] { thread.Run(); });
                    } catch (const std::system_error&) {
                        workers.pop_back();  // the threads that started do the work
                        break;
                    }
                }
            }
            if (regularSize_ >= split.MinimumSize && !threads.empty()) {
                if (!SendLines(chunks, input, split.ChunkSize)) {  // a worker failed
                    FinishInput(fd, name);
                    break;
                }
            } else {
                ok = ReadLines(name, serial) && ok;
            }
            if (BlfReader* const blf = reader_.Blf()) ok = RunBlf(*blf, name, serial) && ok;
            if (Mf4Reader* const mf4 = reader_.Mf4()) ok = RunMf4(*mf4, name, serial) && ok;
            if (!FinishInput(fd, name)) ok = false;
        }
    }
    chunks.Rethrow();
    return ok && !splitProblem_;
}

}  // namespace varnock::cli
