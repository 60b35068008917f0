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
#include <string_view>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>

#include "logs/LogLine.h"

namespace varnock::cli {

template <class... Consumers>
class LineHandoff {
public:
    // Many lines between two wakenings of a thread, each of which costs
    // far more than copying a line: measured on the benchmark's log, 8
    // batches of 256 lines took the reading thread a sixth longer than 8 of
    // 1,024, and 32 of 1,024 a tenth less again.
    static constexpr std::size_t kBatches = 32;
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
        Batch& batch = Filling();
        Entry& entry = batch.Entries[batch.Count];
        entry.flags = kBegin;
        entry.text = Keep(name);
        entry.reasonSize = static_cast<std::uint32_t>(name.size());
        ++batch.Count;
        Hand(false);
    }

    void Line(std::uint64_t number, const LogLine& recognised) {
        if (!threaded_) {
            Each([&](auto& consumer) { consumer.Line(number, recognised); });
            return;
        }
        const CanFrame& f = recognised.frame;
        Batch& batch = Filling();
        Entry& entry = batch.Entries[batch.Count];
        entry.number = number;
        entry.seconds = f.Seconds();  // read once, here
        entry.startWallClock = f.startWallClock;
        entry.id = f.id;
        entry.text = Keep(f.time);
        Keep(f.iface);
        Keep(recognised.reason);
        if (f.len > kInlineData)
            Keep({reinterpret_cast<const char*>(f.data.data()), f.data.size()});
        entry.timeSize = static_cast<std::uint32_t>(f.time.size());
        entry.ifaceSize = static_cast<std::uint32_t>(f.iface.size());
        entry.reasonSize = static_cast<std::uint32_t>(recognised.reason.size());
        std::memcpy(entry.data.data(), f.data.data(), kInlineData);
        entry.len = f.len;
        entry.flags = static_cast<std::uint8_t>((f.extended ? kExtended : 0) |
                                                (f.error ? kError : 0) | (f.remote ? kRemote : 0) |
                                                (f.fd ? kFd : 0) | (f.hasData ? kHasData : 0));
        entry.kind = recognised.kind;
        entry.format = recognised.format;
        entry.dir = f.dir;
        entry.timeBase = f.timeBase;
        entry.timeUnit = f.timeUnit;
        if (++batch.Count == kBatchLines) Hand(false);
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
    // A call as it came, in as few bytes as it takes, since each crosses
    // from one core to another: the frame's fields, its first data bytes
    // (all of them, in the text, when it has more), its views' bytes in the
    // batch's text one after the other (time, interface, reason), and its
    // seconds, read before it is handed on. A consumer is given a LogLine
    // made again from it (Replay()), the same but for the data bytes past
    // the first 8 of a frame of at most 8, which are zero.
    static constexpr std::size_t kInlineData = 8;
    enum : std::uint8_t {
        kExtended = 1,
        kError = 2,
        kRemote = 4,
        kFd = 8,
        kHasData = 16,
        kBegin = 32,  // BeginInput: the name is the reason
    };
    struct Entry {
        std::uint64_t number;
        double seconds;
        double startWallClock;
        std::uint32_t id;
        std::uint32_t text;  // where its bytes start in the batch's text
        std::uint32_t timeSize;
        std::uint32_t ifaceSize;
        std::uint32_t reasonSize;
        std::array<std::uint8_t, kInlineData> data;
        std::uint8_t len;
        std::uint8_t flags;
        LineKind kind;
        LogFormat format;
        Direction dir;
        TimeBase timeBase;
        TimeUnit timeUnit;
    };
    // What a LogLine holds, which Line() and Replay() hand on field by field.
    static_assert(sizeof(CanFrame) == 144 && sizeof(LogLine) == 168,
                  "a field of LogLine or CanFrame to hand on in Line() and Replay()?");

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
    // A thread for each consumer there is, started once every consumer's
    // place is set (none for those there are not).
    template <std::size_t... kI>
    void StartThreads(std::index_sequence<kI...> /*consumers*/) {
        ((read_[kI] = std::get<kI>(consumers_) != nullptr ? 0 : kNone), ...);
        ((std::get<kI>(consumers_) != nullptr
              ? (void)(threads_[kI] = std::thread([this] { Run<kI>(); }))
              : void()),
         ...);
    }

    // The batch being filled: the next one, once every consumer has made it
    // again (Hand()), when none is.
    Batch& Filling() {
        if (filling_ == nullptr) {
            filling_ = &batches_[written_ % kBatches];
            filling_->Count = 0;
            filling_->TextSize = 0;
        }
        return *filling_;
    }

    // The bytes copied to the batch's text, which grows when they do not
    // fit: where they start.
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
        LogLine line{};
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
                    Replay(consumer, *batch, line);
                } catch (...) {
                    errors_[kI] = std::current_exception();  // read by Finish() after the join
                }
            }
            std::lock_guard lock(mutex_);
            ++read_[kI];  // the last consumer to make a batch again frees it
            if (producerWaits_ && Unread() <= kBatches / 2) changed_.notify_all();
        }
    }

    // `line` is the consumer's own, its data bytes zero at first.
    template <class Consumer>
    static void Replay(Consumer& consumer, const Batch& batch, LogLine& line) {
        const char* const text = batch.Text.get();
        CanFrame& f = line.frame;
        for (std::size_t i = 0; i < batch.Count; ++i) {
            const Entry& entry = batch.Entries[i];
            const char* const bytes = text + entry.text;
            if ((entry.flags & kBegin) != 0) {
                consumer.BeginInput({bytes, entry.reasonSize});
                continue;
            }
            const char* const reason = bytes + entry.timeSize + entry.ifaceSize;
            line.kind = entry.kind;
            line.format = entry.format;
            line.reason = {reason, entry.reasonSize};
            f.id = entry.id;
            f.extended = (entry.flags & kExtended) != 0;
            f.error = (entry.flags & kError) != 0;
            f.remote = (entry.flags & kRemote) != 0;
            f.fd = (entry.flags & kFd) != 0;
            f.hasData = (entry.flags & kHasData) != 0;
            // Zero past the length, as the reader left them: a line before
            // may have had more.
            if (entry.len > kInlineData) {
                std::memcpy(f.data.data(), reason + entry.reasonSize, f.data.size());
            } else {
                if (f.len > kInlineData) std::fill(f.data.begin() + kInlineData, f.data.end(), 0);
                std::memcpy(f.data.data(), entry.data.data(), kInlineData);
            }
            f.len = entry.len;
            f.time = {bytes, entry.timeSize};
            f.iface = {bytes + entry.timeSize, entry.ifaceSize};
            f.dir = entry.dir;
            f.timeBase = entry.timeBase;
            f.timeUnit = entry.timeUnit;
            f.startWallClock = entry.startWallClock;
            f.keptSeconds = entry.seconds;
            f.secondsKept = true;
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
