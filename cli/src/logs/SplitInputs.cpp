// What the reading thread of InputRunner::RunSplit() does (SplitInputs.h):
// whole lines taken from the line reader's buffer in runs and sent in chunks.
// Kept apart from Input.cpp and Inputs.cpp, whose loops every subcommand runs.

#include <algorithm>
#include <bit>

#include "logs/Input.h"
#include "logs/Inputs.h"
#include "logs/LineChunks.h"

namespace varnock::cli {

bool LineReader::NextLines(std::string_view& lines) noexcept {
    if (inOverlong_ || begin_ >= end_) return false;
    const std::string_view held(buffer_.get() + begin_, end_ - begin_);
    const std::size_t last = held.rfind('\n');
    if (last == std::string_view::npos) return false;
    lines = held.substr(0, last + 1);
    // No line feed held is left to hand out.
    begin_ += last + 1;
    scanned_ = std::max(scanned_, begin_);
    lineFeeds_ = 0;
    return true;
}

std::uint64_t LineReader::LineFeedsIn(std::string_view part) const noexcept {
    // Read kScanned bytes at a time: the buffer has room for the last read
    // past the held bytes, whose bits are dropped.
    const char* p = part.data();
    std::size_t n = part.size();
    std::uint64_t count = 0;
    for (; n >= kScanned; p += kScanned, n -= kScanned)
        count += static_cast<std::uint64_t>(std::popcount(LineFeedsAt(p)));
    if (n > 0)
        count += static_cast<std::uint64_t>(
            std::popcount(LineFeedsAt(p) & ((std::uint64_t{1} << n) - 1)));
    return count;
}

bool InputRunner::SendLines(LineChunks& chunks, std::size_t input, std::size_t chunkSize) {
    LineChunks::Chunk* chunk = nullptr;
    std::uint64_t number = 1;
    const auto take = [&] {
        if (chunk == nullptr && (chunk = chunks.Free()) != nullptr) {
            chunk->input = input;
            chunk->firstNumber = number;
        }
        return chunk != nullptr;
    };
    const auto sendFull = [&] {
        if (chunk->text.size() < chunkSize) return;
        chunks.Send(*chunk);
        chunk = nullptr;
    };
    std::string_view lines;
    InputLine line;
    for (;;) {
        // The whole lines the reader holds go in at once, cut at the line
        // that fills a chunk; a line that needs a read, one cut short or the
        // last without an ending comes alone.
        if (reader_.NextLines(lines)) {
            while (!lines.empty()) {
                if (!take()) return false;
                const std::size_t room =
                    chunkSize - chunk->text.size();  // at least 1: a full one was sent
                const std::size_t size =
                    lines.size() <= room ? lines.size() : lines.find('\n', room - 1) + 1;
                const std::string_view part = lines.substr(0, size);
                chunk->text.append(part);
                number += reader_.LineFeedsIn(part);
                lines.remove_prefix(size);
                sendFull();
            }
            continue;
        }
        if (!reader_.Next(line)) break;
        if (!take()) return false;
        if (line.overlong) {
            // Its pieces are not read: the workers see an empty line in its place.
            if (line.complete) {
                chunk->overlong.push_back(number);
                chunk->text.push_back('\n');
                ++number;
                sendFull();
            }
            continue;
        }
        chunk->text.append(line.body.data(), line.body.size() + line.ending.size());
        ++number;
        sendFull();
    }
    lastNumber_ = number - 1;
    if (chunk != nullptr) chunks.Send(*chunk);
    return chunks.Drain();
}

}  // namespace varnock::cli
