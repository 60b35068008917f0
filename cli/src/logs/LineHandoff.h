#pragma once

// Recognised frame lines handed from the reading thread to one or more
// consumers, each on a thread of its own, so that reading and recognising
// the lines and the consumers' work overlap on two cores.
//
// The calls are copied once into batches that every consumer reads, and
// made again on each consumer's thread in the order they came; a batch is
// filled again once the last consumer has read it. A line's views (its
// time, interface and reason) point into buffers the reader reuses, so
// their bytes are copied with it. A consumer sees what it would see called
// directly: nothing it computes depends on the threads' timing.
//
// A consumer has
//   void BeginInput(std::string_view name);
//   void Line(std::uint64_t number, const LogLine& recognised);
// and is given the frame lines alone, or whichever lines its owner hands on.
//
// Memory: at most kBatches batches of kBatchLines lines with their views'
// bytes. Where no thread is wanted or one cannot be started, each call goes
// straight to each consumer in turn.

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
#include <tuple>
#include <type_traits>
#include <utility>

#include "logs/Input.h"
#include "logs/LogLine.h"

namespace varnock::cli {

template <class... Consumers>
class LineHandoff {
public:
    static constexpr std::size_t kBatches = 8;
    static constexpr std::size_t kBatchLines = 1024;
    static constexpr std::size_t kConsumers = sizeof...(Consumers);

    // A null consumer is none: it is given nothing.
    LineHandoff(bool threaded, Consumers*... consumers) : consumers_(consumers...) {
        if (!threaded || !AnyConsumer()) return;
        for (Batch& batch : batches_) {
            batch.Entries = std::make_unique_for_overwrite<Entry[]>(kBatchLines);
            batch.TextCapacity = kBatchLines * 64;
            batch.Text = std::make_unique_for_overwrite<char[]>(batch.TextCapacity);
        }
        try {
            StartThreads(std::index_sequence_for<Consumers...>{});
        } catch (const std::system_error&) {
            // A thread could not be started: those that were end, having
            // had nothing, and the calls go straight through.
            {
                std::lock_guard lock(mutex_);
                done_ = true;
            }
            changed_.notify_all();
            for (std::thread& thread : threads_) {
                if (thread.joinable()) thread.join();
            }
            return;
        }
        threaded_ = true;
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
        if (!threaded_) {
            Each([name](auto& consumer) { consumer.BeginInput(name); });
            return;
        }
        Reserve(name.size());
        Entry& entry = filling_->Entries[filling_->Count];
        entry.begin = true;
        LogLine named;
        named.reason = {Keep(name), name.size()};
        std::memcpy(entry.line, &named, sizeof named);
        ++filling_->Count;
        Hand(false);
    }

    // `line` is the text `recognised` was read from, whose bytes are copied
    // with it: the views into it need no copy of their own.
    void Line(const InputLine& line, std::uint64_t number, const LogLine& recognised) {
        if (!threaded_) {
            Each([&](auto& consumer) { consumer.Line(number, recognised); });
            return;
        }
        const std::string_view body = line.body;
        const CanFrame& frame = recognised.frame;
        Reserve(body.size() + frame.time.size() + frame.iface.size() + recognised.reason.size());
        // The seconds kept before the copy, which the consumers then only read.
        (void)frame.Seconds();
        Entry& entry = filling_->Entries[filling_->Count];
        entry.begin = false;
        entry.number = number;
        std::memcpy(entry.line, &recognised, sizeof recognised);
        LogLine& copy = *std::launder(reinterpret_cast<LogLine*>(entry.line));
        const char* const kept = Keep(body);
        copy.frame.time = KeepWithin(frame.time, body, kept);
        copy.frame.iface = KeepWithin(frame.iface, body, kept);
        copy.reason = KeepWithin(recognised.reason, body, kept);
        if (++filling_->Count == kBatchLines) Hand(false);
    }

    // Waits until the consumers have had every call, and ends their
    // threads; rethrows what a consumer threw. No call may come after it.
    void Finish() {
        if (threaded_) {
            Hand(true);
            threaded_ = false;
        }
        for (std::thread& thread : threads_) {
            if (thread.joinable()) thread.join();
        }
        for (std::exception_ptr& error : errors_) {
            if (error) std::rethrow_exception(std::exchange(error, nullptr));
        }
    }

private:
    // A call as it came. The line is copied as it is (a LogLine is
    // trivially copyable) into storage that no constructor writes, so that a
    // batch's memory is touched only as lines fill it, and its views are
    // set to their bytes' copies in the batch's text, which stays in place
    // while the batch is read. The consumers only read it.
    static_assert(std::is_trivially_copyable_v<LogLine>);
    struct Entry {
        alignas(LogLine) std::byte line[sizeof(LogLine)];
        std::uint64_t number;
        bool begin;  // BeginInput: the name is the reason
    };
    struct Batch {
        std::unique_ptr<Entry[]> Entries;
        std::size_t Count = 0;
        std::unique_ptr<char[]> Text;
        std::size_t TextSize = 0;
        std::size_t TextCapacity = 0;
    };

    bool AnyConsumer() const noexcept {
        return std::apply([](auto*... c) { return ((c != nullptr) || ...); }, consumers_);
    }
    template <class F>
    void Each(F&& f) {
        std::apply([&](auto*... c) { ((c != nullptr ? f(*c) : void()), ...); }, consumers_);
    }
    template <std::size_t... kI>
    void StartThreads(std::index_sequence<kI...> /*consumers*/) {
        ((std::get<kI>(consumers_) != nullptr
              ? (void)(threads_[kI] = std::thread([this] { Run<kI>(); }))
              : (void)(read_[kI] = kNone)),
         ...);
    }

    // A batch to fill with room in its text for `bytes` more: the batch
    // being filled, or when its text has no room, the next one (the text of
    // a batch never moves while views point into it). A batch is taken to
    // fill once every consumer has made it again (Hand()).
    void Reserve(std::size_t bytes) {
        if (filling_ != nullptr && bytes > filling_->TextCapacity - filling_->TextSize)
            [[unlikely]] {
            Hand(false);
        }
        if (filling_ == nullptr) {
            filling_ = &batches_[written_ % kBatches];
            filling_->Count = 0;
            filling_->TextSize = 0;
            if (bytes > filling_->TextCapacity) [[unlikely]] {
                filling_->Text = std::make_unique_for_overwrite<char[]>(bytes);
                filling_->TextCapacity = bytes;
            }
        }
    }

    // The bytes copied to the batch's text, which has room for them.
    const char* Keep(std::string_view bytes) {
        Batch& batch = *filling_;
        char* const at = batch.Text.get() + batch.TextSize;
        if (!bytes.empty()) std::memcpy(at, bytes.data(), bytes.size());
        batch.TextSize += bytes.size();
        return at;
    }

    // `view` on its bytes' copy: within `text`'s, kept at `kept`, or on
    // their own.
    std::string_view KeepWithin(std::string_view view, std::string_view text, const char* kept) {
        const auto begin = reinterpret_cast<std::uintptr_t>(text.data());
        const auto from = reinterpret_cast<std::uintptr_t>(view.data());
        if (from >= begin && from - begin <= text.size() &&
            view.size() <= text.size() - (from - begin))
            return {kept + (from - begin), view.size()};
        return view.empty() ? std::string_view(kept, 0) : std::string_view(Keep(view), view.size());
    }

    // Batches handed over and not yet made again by the consumer furthest
    // behind: the batches not free to fill.
    std::uint64_t Unread() const noexcept {
        std::uint64_t oldest = written_;
        for (const std::uint64_t read : read_) {
            if (read != kNone && read < oldest) oldest = read;
        }
        return written_ - oldest;
    }

    // The batch being filled to the consumers, and the next one free to
    // fill. A thread that waits is woken when half the batches are ready
    // for it (or free), not at each one: each wakening costs a switch of
    // threads.
    void Hand(bool last) {
        std::unique_lock lock(mutex_);
        if (filling_ != nullptr) {
            ++written_;
            filling_ = nullptr;
        }
        done_ = last;
        bool wake = false;
        for (std::size_t k = 0; k < kConsumers; ++k) {
            if (consumerWaits_[k] && (written_ - read_[k] >= kBatches / 2 || last)) wake = true;
        }
        if (wake) changed_.notify_all();
        if (!last && Unread() == kBatches) {
            producerWaits_ = true;
            changed_.wait(lock, [this] { return Unread() <= kBatches / 2; });
            producerWaits_ = false;
        }
    }

    template <std::size_t kI>
    void Run() {
        auto& consumer = *std::get<kI>(consumers_);
        for (;;) {
            Batch* batch;
            {
                std::unique_lock lock(mutex_);
                if (written_ == read_[kI] && !done_) {
                    consumerWaits_[kI] = true;
                    changed_.wait(lock,
                                  [this] { return written_ - read_[kI] >= kBatches / 2 || done_; });
                    consumerWaits_[kI] = false;
                }
                if (written_ == read_[kI]) return;
                batch = &batches_[read_[kI] % kBatches];
            }
            if (!errors_[kI]) {
                try {
                    Replay(consumer, *batch);
                } catch (...) {
                    errors_[kI] = std::current_exception();  // read by Finish() after the join
                }
            }
            std::lock_guard lock(mutex_);
            ++read_[kI];  // the last consumer to make a batch again frees it
            if (producerWaits_ && Unread() <= kBatches / 2) changed_.notify_all();
        }
    }

    template <class Consumer>
    static void Replay(Consumer& consumer, const Batch& batch) {
        for (std::size_t i = 0; i < batch.Count; ++i) {
            const Entry& entry = batch.Entries[i];
            // The copy made a LogLine there (it is of an implicit-lifetime type).
            const LogLine& line = *std::launder(reinterpret_cast<const LogLine*>(entry.line));
            if (entry.begin) {
                consumer.BeginInput(line.reason);
                continue;
            }
            consumer.Line(entry.number, line);
        }
    }

    static constexpr std::uint64_t kNone = ~std::uint64_t{0};

    std::tuple<Consumers*...> consumers_;
    bool threaded_ = false;
    std::array<std::thread, kConsumers> threads_;
    std::array<Batch, kBatches> batches_;
    Batch* filling_ = nullptr;   // the reader's
    std::uint64_t written_ = 0;  // batches handed over, all told
    std::mutex mutex_;
    std::condition_variable changed_;
    std::array<std::uint64_t, kConsumers> read_{};  // by consumer; kNone for none
    bool done_ = false;
    bool producerWaits_ = false;                    // for a batch to fill
    std::array<bool, kConsumers> consumerWaits_{};  // for batches to read
    std::array<std::exception_ptr, kConsumers> errors_;
};

}  // namespace varnock::cli
