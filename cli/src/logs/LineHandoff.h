#pragma once

// Recognised frame lines handed from the reading thread to a consumer on a
// thread of its own, so that reading and recognising the lines and the
// consumer's work overlap on two cores.
//
// The calls are copied into batches and made again on the consumer's thread
// in the order they came. A line's views (its time, interface and reason)
// point into buffers the reader reuses, so their bytes are copied with it.
// The consumer sees what it would see called directly: nothing it computes
// depends on the threads' timing.
//
// The consumer has
//   void BeginInput(std::string_view name);
//   void Line(std::uint64_t number, const LogLine& recognised);
// and is given the frame lines alone, or whichever lines its owner hands on.
//
// Memory: at most kBatches batches of kBatchLines lines with their views'
// bytes. Where no thread is wanted or none can be started, each call goes
// straight to the consumer.

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

#include "logs/Input.h"
#include "logs/LogLine.h"

namespace varnock::cli {

template <class Consumer>
class LineHandoff {
public:
    static constexpr std::size_t kBatches = 8;
    static constexpr std::size_t kBatchLines = 1024;

    LineHandoff(Consumer& consumer, bool threaded) : consumer_(consumer) {
        if (!threaded) return;
        for (Batch& batch : batches_) {
            batch.Entries = std::make_unique_for_overwrite<Entry[]>(kBatchLines);
            batch.TextCapacity = kBatchLines * 64;
            batch.Text = std::make_unique_for_overwrite<char[]>(batch.TextCapacity);
        }
        try {
            thread_ = std::thread([this] { Run(); });
        } catch (const std::system_error&) {
            // No thread: the calls go straight through.
        }
    }
    ~LineHandoff() {
        try {
            Finish();
        } catch (...) {  // NOLINT(bugprone-empty-catch): ending without a result
        }
    }
    LineHandoff(const LineHandoff&) = delete;
    LineHandoff& operator=(const LineHandoff&) = delete;

    void BeginInput(std::string_view name) {
        if (!thread_.joinable()) {
            consumer_.BeginInput(name);
            return;
        }
        Entry& entry = Add();
        entry.begin = true;
        LogLine named;
        named.reason = name;
        std::memcpy(entry.line, &named, sizeof named);
        entry.reason = Keep(name);
        ++filling_->Count;
        Hand(false);
    }

    // `line` is the text `recognised` was read from, whose bytes are copied
    // with it: the views into it need no copy of their own.
    void Line(const InputLine& line, std::uint64_t number, const LogLine& recognised) {
        if (!thread_.joinable()) {
            consumer_.Line(number, recognised);
            return;
        }
        Entry& entry = Add();
        entry.begin = false;
        entry.number = number;
        std::memcpy(entry.line, &recognised, sizeof recognised);
        const std::uint32_t body = Keep(line.body);
        entry.time = KeepWithin(recognised.frame.time, line.body, body);
        entry.iface = KeepWithin(recognised.frame.iface, line.body, body);
        entry.reason = KeepWithin(recognised.reason, line.body, body);
        if (++filling_->Count == kBatchLines) Hand(false);
    }

    // Waits until the consumer has had every call, and ends its thread;
    // rethrows what the consumer threw. No call may come after it.
    void Finish() {
        if (thread_.joinable()) {
            Hand(true);
            thread_.join();
        }
        if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
    }

private:
    // A call as it came. The line's bytes are copied as they are (a LogLine
    // is trivially copyable) into storage that no constructor writes, so
    // that a batch's memory is touched only as lines fill it.
    static_assert(std::is_trivially_copyable_v<LogLine>);
    struct Entry {
        alignas(LogLine) std::byte line[sizeof(LogLine)];  // views the reader's until made again
        std::uint64_t number;
        std::uint32_t time;  // where the views' bytes start in the batch's text
        std::uint32_t iface;
        std::uint32_t reason;
        bool begin;  // BeginInput: the name is the reason's bytes
    };
    struct Batch {
        std::unique_ptr<Entry[]> Entries;
        std::size_t Count = 0;
        std::unique_ptr<char[]> Text;
        std::size_t TextSize = 0;
        std::size_t TextCapacity = 0;
    };

    Entry& Add() {
        if (filling_ == nullptr) filling_ = &batches_[written_ % kBatches];
        return filling_->Entries[filling_->Count];
    }

    std::uint32_t Keep(std::string_view bytes) {
        Batch& batch = *filling_;
        if (bytes.size() > batch.TextCapacity - batch.TextSize) [[unlikely]] {
            const std::size_t capacity =
                std::max(batch.TextCapacity * 2, batch.TextSize + bytes.size());
            auto text = std::make_unique_for_overwrite<char[]>(capacity);
            if (batch.TextSize != 0) std::memcpy(text.get(), batch.Text.get(), batch.TextSize);
            batch.Text = std::move(text);
            batch.TextCapacity = capacity;
        }
        const auto at = static_cast<std::uint32_t>(batch.TextSize);
        if (!bytes.empty()) std::memcpy(batch.Text.get() + at, bytes.data(), bytes.size());
        batch.TextSize += bytes.size();
        return at;
    }

    // Where the bytes of `view` are kept: within `text`'s, kept at `at`, or
    // on their own.
    std::uint32_t KeepWithin(std::string_view view, std::string_view text, std::uint32_t at) {
        const auto begin = reinterpret_cast<std::uintptr_t>(text.data());
        const auto from = reinterpret_cast<std::uintptr_t>(view.data());
        if (from >= begin && from - begin <= text.size() &&
            view.size() <= text.size() - (from - begin))
            return at + static_cast<std::uint32_t>(from - begin);
        return view.empty() ? at : Keep(view);
    }

    // The batch being filled to the consumer, and the next one free to fill.
    // A thread that waits is woken when half the batches are ready for it,
    // not at each one: each wakening costs a switch of threads.
    void Hand(bool last) {
        std::unique_lock lock(mutex_);
        if (filling_ != nullptr) {
            ++written_;
            ++full_;
            filling_ = nullptr;
        }
        done_ = last;
        if (consumerWaits_ && (full_ >= kBatches / 2 || last)) changed_.notify_all();
        if (!last && full_ == kBatches) {
            producerWaits_ = true;
            changed_.wait(lock, [this] { return full_ <= kBatches / 2; });
            producerWaits_ = false;
        }
    }

    void Run() {
        for (;;) {
            Batch* batch;
            {
                std::unique_lock lock(mutex_);
                if (full_ == 0 && !done_) {
                    consumerWaits_ = true;
                    changed_.wait(lock, [this] { return full_ >= kBatches / 2 || done_; });
                    consumerWaits_ = false;
                }
                if (full_ == 0) return;
                batch = &batches_[read_ % kBatches];
            }
            if (!error_) {
                try {
                    Replay(*batch);
                } catch (...) {
                    error_ = std::current_exception();  // read by Finish() after the join
                }
            }
            batch->Count = 0;
            batch->TextSize = 0;
            std::lock_guard lock(mutex_);
            ++read_;
            --full_;
            if (producerWaits_ && full_ <= kBatches / 2) changed_.notify_all();
        }
    }

    void Replay(Batch& batch) {
        const char* const text = batch.Text.get();
        for (std::size_t i = 0; i < batch.Count; ++i) {
            Entry& entry = batch.Entries[i];
            // The copy made a LogLine there (it is of an implicit-lifetime type).
            LogLine& line = *std::launder(reinterpret_cast<LogLine*>(entry.line));
            line.reason = {text + entry.reason, line.reason.size()};
            if (entry.begin) {
                consumer_.BeginInput(line.reason);
                continue;
            }
            line.frame.time = {text + entry.time, line.frame.time.size()};
            line.frame.iface = {text + entry.iface, line.frame.iface.size()};
            consumer_.Line(entry.number, line);
        }
    }

    Consumer& consumer_;
    std::thread thread_;
    std::array<Batch, kBatches> batches_;
    Batch* filling_ = nullptr;   // the reader's
    std::uint64_t written_ = 0;  // batches handed over, all told
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t full_ = 0;    // handed over and not yet made again
    std::uint64_t read_ = 0;  // the consumer's
    bool done_ = false;
    bool producerWaits_ = false;  // for a batch to fill
    bool consumerWaits_ = false;  // for batches to read
    std::exception_ptr error_;
};

}  // namespace varnock::cli
