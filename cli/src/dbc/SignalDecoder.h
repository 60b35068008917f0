#pragma once

// A message's signals read from its data: the raw bits of each signal in
// either byte order, signed or not, integer or float, whether a J1939 value
// is in a reserved range, and which multiplexed signals the multiplexors
// select. A signal whose bits lie beyond the data is not read: it is
// counted instead, unless it lies beyond its message's length too (the file
// was warned of when read: Dbc.h's OutsideMessage).
//
// The decoder copies the data into its own buffer with zeros after it, so
// that every signal is read with one or two loads of 8 bytes; the buffer
// grows to the largest message seen and stays.

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "dbc/Dbc.h"

namespace varnock::cli::dbc {

enum class SignalStatus : std::uint8_t { Ok, Error, NotAvailable, Reserved };

struct SignalValue {
    // The signal's bits as read; a signed signal's sign-extended to 64 bits.
    std::uint64_t Bits = 0;
    SignalStatus Status = SignalStatus::Ok;
    // A Bytes signal's first byte, valid for as long as the sink is called.
    const std::uint8_t* Data = nullptr;
};

namespace decoder_detail {

inline std::uint64_t LoadLittle(const std::uint8_t* at) noexcept {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    return word;
}

inline std::uint64_t LoadBig(const std::uint8_t* at) noexcept {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    return word;
}

// J1939's ranges of a raw value of `bits` (2, 8, 16 or 32): for bytes, by the
// top byte: 0xFB-0xFD reserved, 0xFE error, 0xFF not available; for two bits,
// 10 error, 11 not available.
inline SignalStatus J1939Status(std::uint64_t raw, std::uint8_t bits) noexcept {
    if (bits == 2) {
        return raw == 2   ? SignalStatus::Error
               : raw == 3 ? SignalStatus::NotAvailable
                          : SignalStatus::Ok;
    }
    const std::uint64_t top = raw >> (bits - 8);
    if (top < 0xFB) return SignalStatus::Ok;
    return top == 0xFF   ? SignalStatus::NotAvailable
           : top == 0xFE ? SignalStatus::Error
                         : SignalStatus::Reserved;
}

}  // namespace decoder_detail

// The signal's bits from `data`, which must hold its bytes (EndByte) and 8
// readable bytes after them.
inline std::uint64_t ReadBits(const std::uint8_t* data, const Signal& s) noexcept {
    using namespace decoder_detail;
    const unsigned length = s.Length;
    std::uint64_t bits;
    if (s.Order == ByteOrder::Little) {
        const unsigned shift = s.StartBit % 8u;
        bits = LoadLittle(data + s.FirstByte) >> shift;
        if (shift + length > 64) bits |= std::uint64_t{data[s.FirstByte + 8]} << (64 - shift);
        if (length < 64) bits &= (std::uint64_t{1} << length) - 1;
    } else {
        // Skip the bits above the most significant one in its byte.
        const unsigned skip = 7u - s.StartBit % 8u;
        std::uint64_t word = LoadBig(data + s.FirstByte) << skip;
        if (skip + length > 64) word |= std::uint64_t{data[s.FirstByte + 8]} >> (8 - skip);
        bits = word >> (64 - length);
    }
    if (s.Signed && length < 64) {
        const std::uint64_t sign = std::uint64_t{1} << (length - 1);
        bits = (bits ^ sign) - sign;
    }
    return bits;
}

class SignalDecoder {
public:
    // Calls sink(const Signal&, const SignalValue&) for each signal of
    // `message` that is wanted, that `data` holds and that its multiplexor
    // selects, in the file's order; returns how many such signals within
    // their message's length lay beyond the data. `wanted` is indexed by the
    // signals' Ordinal, nullptr for all.
    template <class Sink>
    std::size_t Decode(const Message& message, std::span<const std::uint8_t> data,
                       const std::uint8_t* wanted, Sink&& sink) {
        const std::uint8_t* const bytes = Hold(data);
        const std::size_t size = data.size();
        if (message.Multiplexed) [[unlikely]]
            return DecodeMultiplexed(message, bytes, size, wanted, sink);
        std::size_t beyond = 0;
        for (const Signal& s : message.Signals) {
            if (wanted != nullptr && wanted[s.Ordinal] == 0) continue;
            if (s.EndByte > size) [[unlikely]] {
                if (!s.OutsideMessage) ++beyond;
                continue;
            }
            sink(s, Value(bytes, s));
        }
        return beyond;
    }

    // A float that is no number or infinite has status Error.
    static SignalValue Value(const std::uint8_t* bytes, const Signal& s) noexcept {
        if (s.Type != ValueType::Integer) [[unlikely]]
            return OtherValue(bytes, s);
        SignalValue v;
        v.Bits = ReadBits(bytes, s);
        if (s.RangeBits != 0) v.Status = decoder_detail::J1939Status(v.Bits, s.RangeBits);
        return v;
    }

    static SignalValue OtherValue(const std::uint8_t* bytes, const Signal& s) noexcept {
        SignalValue v;
        if (s.Type == ValueType::Bytes) {
            v.Data = bytes + s.FirstByte;
            return v;
        }
        v.Bits = ReadBits(bytes, s);
        if (!FiniteFloat(s, v.Bits)) v.Status = SignalStatus::Error;
        return v;
    }

    static bool FiniteFloat(const Signal& s, std::uint64_t bits) noexcept {
        if (s.Type == ValueType::Float32) {
            return (bits & 0x7F800000u) != 0x7F800000u;
        }
        return (bits & 0x7FF0000000000000u) != 0x7FF0000000000000u;
    }

private:
    const std::uint8_t* Hold(std::span<const std::uint8_t> data) {
        if (buffer_.size() < data.size() + kPadding) [[unlikely]]
            buffer_.resize(data.size() + kPadding);
        if (!data.empty()) std::memcpy(buffer_.data(), data.data(), data.size());
        std::memset(buffer_.data() + data.size(), 0, kPadding);
        return buffer_.data();
    }

    // Which signals the multiplexors select, worked out for the message:
    // selected_[i] for signal i.
    void Select(const Message& message, const std::uint8_t* bytes, std::size_t size);

    template <class Sink>
    std::size_t DecodeMultiplexed(const Message& message, const std::uint8_t* bytes,
                                  std::size_t size, const std::uint8_t* wanted, Sink& sink) {
        Select(message, bytes, size);
        std::size_t beyond = 0;
        for (std::size_t i = 0; i < message.Signals.size(); ++i) {
            if (wanted != nullptr && wanted[message.Signals[i].Ordinal] == 0) continue;
            if (selected_[i] == kBeyond && !message.Signals[i].OutsideMessage) ++beyond;
            if (selected_[i] != kSelected) continue;
            sink(message.Signals[i], Value(bytes, message.Signals[i]));
        }
        return beyond;
    }

    static constexpr std::size_t kPadding = 16;
    enum : std::uint8_t { kUnknown, kSelected, kBeyond, kNotSelected };

    std::vector<std::uint8_t> buffer_;
    std::vector<std::uint8_t> selected_;
    std::vector<std::uint32_t> chain_;
};

}  // namespace varnock::cli::dbc
