#include "logs/Blf.h"

#include <algorithm>

#include <fmt/format.h>

namespace varnock::cli {

using namespace blf;

namespace {

// The most of a frame object read: its fields and data are in the first
// 144 bytes; the rest of a longer one is skipped.
constexpr std::size_t kKept = 256;

std::string TypeText(std::uint32_t type) {
    const std::string_view name = TypeName(type);
    return name.empty() ? fmt::format("type {}", type) : fmt::format("{} (type {})", name, type);
}

}  // namespace

void BlfReader::Start(std::string_view first, ReadRaw read) {
    containers_.Start(first, std::move(read));
    skip_ = 0;
    headerRead_ = resync_ = false;
    number_ = 0;
    skippedTypes_ = 0;
    skippedElse_ = 0;
}

bool BlfReader::Next(BlfFrame& frame) {
    if (!headerRead_ && !ReadHeader()) return false;
    for (;;) {
        if (skip_ > 0) {
            const auto n =
                static_cast<std::size_t>(std::min<std::uint64_t>(skip_, containers_.Left()));
            containers_.Advance(n);
            skip_ -= n;
            if (skip_ > 0 && !LoadContainer()) return FramesEnd();
            continue;
        }
        std::size_t avail = containers_.Left();
        const unsigned char* p = containers_.Data();
        std::size_t k = 0;
        if (avail < kLookAhead || !IsSignature(p)) [[unlikely]] {
            if (avail < kLookAhead && LoadContainer()) continue;
            if (Ended()) return false;
            k = FindSignature(p, avail);
            if (k == kNone || avail - k < kBaseHeader) return FramesEnd();
        }
        const unsigned char* h = p + k;
        const std::size_t headerSize = ObjectHeaderSize(U16(h + 6));
        const std::uint32_t size = U32(h + 8);
        const std::uint32_t type = U32(h + 12);
        if (size < std::max(kBaseHeader, headerSize)) {
            return Fail(
                fmt::format("in the log container here, object {} gives its size as {} "
                            "bytes, less than its header",
                            number_ + 1, size));
        }
        if (headerSize == 0 || !IsFrameType(type)) {
            ++number_;
            Skip(type,
                 headerSize == 0 ? BlfSkipped::Why::UnknownHeader : BlfSkipped::Why::NotAFrame);
            containers_.Advance(k);
            skip_ = size;
            continue;
        }
        const std::size_t kept = std::min<std::size_t>(size, kKept);
        if (avail - k < kept) {
            if (LoadContainer()) continue;
            return FramesEnd();
        }
        ++number_;
        FrameFacts facts;
        if (!ReadFrameBody(type, h + headerSize, kept - headerSize, facts)) {
            return Fail(
                fmt::format("in the log container here, object {} ({}) has {} bytes, "
                            "too few for one",
                            number_, TypeText(type), size));
        }
        const std::uint32_t flags = U32(h + 16);
        frame.number = number_;
        frame.text = text_.Write(facts, U64(h + 24), flags == 1, frame.line, lines_);
        containers_.Advance(k + kept);
        skip_ = size - kept;
        return true;
    }
}

bool BlfReader::FramesEnd() {
    // After a damaged container, the end may come before any object was found
    // again: what is left is the rest of one whose start was lost.
    if (Ended() || resync_) return false;
    // The containers' data has ended: what is left must be padding.
    const std::size_t avail = containers_.Left();
    const unsigned char* p = containers_.Data();
    if (skip_ == 0 && avail <= kSlack && AllZero(p, avail)) return false;
    const std::size_t k = FindSignature(p, avail);
    if (skip_ > 0 || (k != kNone && avail - k >= kBaseHeader) || avail < kLookAhead) {
        return Fail(fmt::format("the data ends inside object {} (a truncated file?)",
                                number_ + (skip_ > 0 ? 0 : 1)));
    }
    return Fail(
        fmt::format("in the log container here, object {} does not start with LOBJ", number_ + 1));
}

bool BlfReader::ReadHeader() {
    headerRead_ = true;
    StartTime start;
    if (!containers_.ReadHeader(start)) return false;
    text_.Start(start);
    return true;
}

bool BlfReader::LoadContainer() {
    for (;;) {
        switch (containers_.Load()) {
            case Containers::Loaded::Container:
                if (!resync_ || FindObject()) return true;
                continue;
            case Containers::Loaded::Outside:
                ++number_;
                Skip(containers_.OutsideType(), BlfSkipped::Why::OutsideContainer);
                continue;
            case Containers::Loaded::Damaged:
                // The object that ran on into it is lost, as are those in it.
                skip_ = 0;
                resync_ = true;
                return false;
            case Containers::Loaded::None: return false;
        }
    }
}

bool BlfReader::FindObject() {
    const unsigned char* const p = containers_.Data();
    const std::size_t left = containers_.Left();
    std::size_t at = 0;
    for (; at + kBaseHeader <= left; ++at) {
        if (p[at] != 'L' || !IsSignature(p + at)) continue;
        const std::size_t header = ObjectHeaderSize(U16(p + at + 6));
        if (header != 0 && U16(p + at + 4) == header && U32(p + at + 8) >= header) {
            containers_.Advance(at);
            resync_ = false;
            return true;
        }
    }
    containers_.Advance(at);  // the last bytes, too few for a header, may start one
    return false;
}

void BlfReader::Skip(std::uint32_t type, BlfSkipped::Why why) {
    for (std::size_t i = 0; i < skippedTypes_; ++i) {
        BlfSkipped& s = skipped_[i];
        if (s.type == type && s.why == why) {
            ++s.count;
            return;
        }
    }
    if (skippedTypes_ == kSkippedTypes) {
        ++skippedElse_;
        return;
    }
    skipped_[skippedTypes_++] = {type, why, 1, number_};
}

bool BlfReader::Fail(std::string_view reason) {
    return containers_.Fail(containers_.ContainerOffset(), reason);
}

}  // namespace varnock::cli
