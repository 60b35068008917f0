#include "TransportSessions.h"

#include <algorithm>
#include <bit>

namespace varnock::j1939::detail {

namespace {

constexpr std::uint32_t kMaxPool = 1u << 20;

// The bytes of an ETP message's bits: one for each packet, in whole words.
std::size_t EtpBitsBytes(std::uint32_t size) { return ((std::size_t{size} + 6) / 7 / 64 + 1) * 8; }

std::size_t IndexSize(std::uint32_t sessions) {
    return std::bit_ceil(std::max<std::size_t>(16, 2 * std::size_t{sessions}));
}

TransportLimits Clamped(TransportLimits limits) {
    limits.maxSessions = std::clamp<std::uint32_t>(limits.maxSessions, 1, kMaxPool);
    limits.maxEtpSize = std::min(limits.maxEtpSize, kEtpMaxSize);
    // One message of the largest size held always fits.
    limits.maxEtpBytes = std::max<std::size_t>(limits.maxEtpBytes, limits.maxEtpSize);
    limits.maxBuses = std::clamp<std::uint32_t>(limits.maxBuses, 1, 0xFFFF);
    return limits;
}

}  // namespace

SessionTable::SessionTable(const TransportLimits& limits)
    : limits_(Clamped(limits)),
      buses_(limits_.maxBuses),
      sessions_(limits_.maxSessions),
      index_(IndexSize(limits_.maxSessions), kNone),
      indexShift_(64 - std::countr_zero(index_.size())) {
    free_.reserve(sessions_.size());
    for (std::size_t i = sessions_.size(); i-- > 0;) free_.push_back(static_cast<std::uint32_t>(i));
}

int SessionTable::Bus(std::string_view name) {
    if (lastBus_ < busCount_ && buses_[lastBus_] == name) return static_cast<int>(lastBus_);
    for (std::size_t i = 0; i < busCount_; ++i) {
        if (buses_[i] == name) {
            lastBus_ = i;
            return static_cast<int>(i);
        }
    }
    if (busCount_ == buses_.size() || name.size() > Reassembler::kMaxBusName) return -1;
    buses_[busCount_].assign(name);
    lastBus_ = busCount_;
    return static_cast<int>(busCount_++);
}

std::size_t SessionTable::Slot(std::uint64_t key) const {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> indexShift_);
}

std::uint32_t SessionTable::Find(std::uint64_t key) const {
    const std::size_t mask = index_.size() - 1;
    for (std::size_t i = Slot(key);; i = (i + 1) & mask) {
        const std::uint32_t at = index_[i];
        if (at == kNone || sessions_[at].key == key) return at;
    }
}

void SessionTable::Unindex(std::uint64_t key) {
    const std::size_t mask = index_.size() - 1;
    std::size_t hole = Slot(key);
    while (sessions_[index_[hole]].key != key) hole = (hole + 1) & mask;
    // Backward shift: each later entry of the run that may sit at the hole
    // (its home is not between the hole and itself) moves into it.
    for (std::size_t next = (hole + 1) & mask; index_[next] != kNone; next = (next + 1) & mask) {
        const std::size_t home = Slot(sessions_[index_[next]].key);
        const bool stays = hole <= next ? hole < home && home <= next : hole < home || home <= next;
        if (!stays) {
            index_[hole] = index_[next];
            hole = next;
        }
    }
    index_[hole] = kNone;
}

std::uint32_t SessionTable::Open(std::uint64_t key) {
    const std::uint32_t at = free_.back();
    free_.pop_back();
    Session& s = sessions_[at];
    std::unique_ptr<std::uint8_t[]> bytes = std::move(s.bytes);
    s = Session{};
    s.bytes = std::move(bytes);
    s.key = key;

    const std::size_t mask = index_.size() - 1;
    std::size_t i = Slot(key);
    while (index_[i] != kNone) i = (i + 1) & mask;
    index_[i] = at;

    s.agePrev = ageTail_;
    if (ageTail_ != kNone) {
        sessions_[ageTail_].ageNext = at;
    } else {
        ageHead_ = at;
    }
    ageTail_ = at;
    return at;
}

void SessionTable::TakeTpBuffer(std::uint32_t index) {
    Session& s = sessions_[index];
    if (!s.bytes) {
        s.bytes = std::make_unique_for_overwrite<std::uint8_t[]>(kTpMaxSize);
        ++tpBuffers_;
    }
    s.bits.fill(0);
}

void SessionTable::TakeEtpBuffer(std::uint32_t index, std::uint32_t size) {
    Session& s = sessions_[index];
    s.etpBytes = std::make_unique_for_overwrite<std::uint8_t[]>(size);
    s.etpBits = std::make_unique<std::uint64_t[]>(EtpBitsBytes(size) / 8);
    etpHeld_ += size;
    etpBitsHeld_ += EtpBitsBytes(size);
}

std::uint32_t SessionTable::OldestEtpHolder() const {
    std::uint32_t at = ageHead_;
    while (at != kNone && !sessions_[at].etpBytes) at = sessions_[at].ageNext;
    return at;
}

void SessionTable::Close(std::uint32_t index) {
    Session& s = sessions_[index];
    Unindex(s.key);
    Unwait(index);
    (s.agePrev != kNone ? sessions_[s.agePrev].ageNext : ageHead_) = s.ageNext;
    (s.ageNext != kNone ? sessions_[s.ageNext].agePrev : ageTail_) = s.agePrev;
    s.agePrev = s.ageNext = kNone;
    if (s.etpBytes) {
        etpHeld_ -= s.size;
        etpBitsHeld_ -= EtpBitsBytes(s.size);
        s.etpBytes.reset();
        s.etpBits.reset();
    }
    free_.push_back(index);
}

void SessionTable::Unwait(std::uint32_t index) {
    Session& s = sessions_[index];
    if (s.timer == Timer::None) return;
    List& list = timers_[static_cast<std::size_t>(s.timer)];
    (s.timerPrev != kNone ? sessions_[s.timerPrev].timerNext : list.head) = s.timerNext;
    (s.timerNext != kNone ? sessions_[s.timerNext].timerPrev : list.tail) = s.timerPrev;
    s.timerPrev = s.timerNext = kNone;
    s.timer = Timer::None;
    s.deadline = kNever;
}

void SessionTable::Wait(std::uint32_t index, Timer timer, double now) {
    Unwait(index);
    Session& s = sessions_[index];
    s.timer = timer;
    s.waitFrom = now;
    s.deadline = now + kTimeouts[static_cast<std::size_t>(timer)];
    // Each list has one time-out, so with the log's time going forward a
    // new deadline is the list's latest; a clock that went back walks in.
    List& list = timers_[static_cast<std::size_t>(timer)];
    std::uint32_t before = list.tail;
    while (before != kNone && sessions_[before].deadline > s.deadline) {
        before = sessions_[before].timerPrev;
    }
    s.timerPrev = before;
    s.timerNext = before != kNone ? sessions_[before].timerNext : list.head;
    (s.timerNext != kNone ? sessions_[s.timerNext].timerPrev : list.tail) = index;
    (before != kNone ? sessions_[before].timerNext : list.head) = index;
}

std::uint32_t SessionTable::Expired(double now) const {
    std::uint32_t first = kNone;
    for (const List& list : timers_) {
        const std::uint32_t at = list.head;
        if (at != kNone && sessions_[at].deadline < now &&
            (first == kNone || sessions_[at].deadline < sessions_[first].deadline)) {
            first = at;
        }
    }
    return first;
}

double SessionTable::Earliest() const {
    double earliest = kNever;
    for (const List& list : timers_) {
        if (list.head != kNone) earliest = std::min(earliest, sessions_[list.head].deadline);
    }
    return earliest;
}

std::size_t SessionTable::BytesHeld() const {
    std::size_t bytes = sessions_.capacity() * sizeof(Session) + free_.capacity() * 4 +
                        index_.capacity() * 4 + tpBuffers_ * kTpMaxSize + etpHeld_ + etpBitsHeld_ +
                        buses_.capacity() * sizeof(std::string);
    const std::size_t inPlace = std::string().capacity();
    for (const std::string& bus : buses_) {
        if (bus.capacity() > inPlace) bytes += bus.capacity() + 1;
    }
    return bytes;
}

std::size_t SessionTable::MaxBytes() const {
    const std::size_t sessions = limits_.maxSessions;
    // ETP messages are longer than a TP one, so no more of them fit; their
    // bits are at most a byte for each 56 bytes of them all, and a word each.
    const std::size_t etp = limits_.maxEtpBytes;
    const std::size_t etpMessages = std::min(sessions, etp / (kTpMaxSize + 1));
    // A name's string grows at most to twice the longest name taken.
    return sessions * (sizeof(Session) + 4 + kTpMaxSize) + IndexSize(limits_.maxSessions) * 4 +
           etp + ((etp + 6 * etpMessages) / 448 + etpMessages) * 8 +
           limits_.maxBuses * (sizeof(std::string) + 2 * Reassembler::kMaxBusName + 1);
}

}  // namespace varnock::j1939::detail
