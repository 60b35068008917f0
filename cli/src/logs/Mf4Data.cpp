#include "logs/Mf4Data.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include <fmt/format.h>

namespace varnock::cli::mf4 {

namespace {

constexpr std::uint64_t kNotLoaded = std::numeric_limits<std::uint64_t>::max();

}  // namespace

void ByteStream::Start(const StreamSource& source, std::uint64_t from, std::uint64_t link) {
    source_ = source;
    from_ = from;
    link_ = link;
    failed_ = false;
    single_ = singleDone_ = false;
    list_ = nextList_ = 0;
    count_ = kNotLoaded;
    index_ = 0;
    lists_ = LoopGuard{};
    rawAt_ = rawEnd_ = rawBlock_ = 0;
    rawCut_ = false;
    inflated_.reset();
    inflatedShown_ = true;
    segment_ = {};
    used_ = 0;
    base_ = 0;
    begun_ = false;
}

bool ByteStream::Fail(std::uint64_t offset, std::string_view reason) {
    failed_ = true;
    return source_.trouble->Fail(offset, reason);
}

const unsigned char* ByteStream::TakeAcross(std::size_t size) {
    std::size_t have = 0;
    for (;;) {
        const std::size_t n = std::min(segment_.size - used_, size - have);
        if (n > 0) std::memcpy(staged_.data() + have, segment_.bytes + used_, n);
        used_ += n;
        have += n;
        if (have == size) return staged_.data();
        if (!NextSegment()) return nullptr;
    }
}

bool ByteStream::Skip(std::uint64_t size) {
    for (;;) {
        const std::size_t left = segment_.size - used_;
        if (size <= left) {
            used_ += static_cast<std::size_t>(size);
            return true;
        }
        size -= left;
        used_ = segment_.size;
        // The bytes of a DT block skipped without being read.
        const std::uint64_t raw = std::min(size, rawEnd_ - rawAt_);
        rawAt_ += raw;
        base_ += raw;
        size -= raw;
        if (size == 0) return true;
        if (!NextSegment()) return false;
    }
}

bool ByteStream::NextSegment() {
    base_ += segment_.size;
    segment_ = {};
    used_ = 0;
    for (;;) {
        if (failed_) return false;
        if (inflated_ && !inflatedShown_) {
            inflatedShown_ = true;
            segment_ = {inflated_->bytes, inflated_->size, inflated_->offset, false};
            if (segment_.size > 0) return true;
            continue;
        }
        if (rawAt_ < rawEnd_) {
            const std::size_t window = std::max<std::size_t>(source_.window, kMaxTake);
            if (!window_ || windowSize_ < window) {
                window_ = std::make_unique_for_overwrite<unsigned char[]>(window);
                windowSize_ = window;
            }
            const auto n =
                static_cast<std::size_t>(std::min<std::uint64_t>(window, rawEnd_ - rawAt_));
            if (!source_.file->Read(rawAt_, window_.get(), n, *source_.trouble, rawBlock_)) {
                failed_ = true;
                return false;
            }
            segment_ = {window_.get(), n, rawAt_, true};
            rawAt_ += n;
            return true;
        }
        if (rawCut_) {
            rawCut_ = false;
            return Fail(rawBlock_, fmt::format("the {} block runs past the end of the file (a "
                                               "truncated file?)",
                                               source_.kind));
        }
        inflated_.reset();
        if (!NextBlock()) return false;
    }
}

bool ByteStream::NextBlock() {
    std::uint64_t link = 0, from = 0;
    if (!NextLink(link, from)) return false;
    const char* const ids = source_.kind == "SD" ? "SDDZ" : "DTDZ";
    const std::string_view what =
        source_.kind == "SD" ? "a signal data block (##SD, ##DZ)" : "a data block (##DT, ##DZ)";
    if (!block_.Read(*source_.file, *source_.trouble, from, link, ids, 0, 0, what, false)) {
        failed_ = true;
        return false;
    }
    if (block_.Id() == "DZ") {
        inflated_ =
            source_.inflater->Inflate(*source_.file, *source_.trouble, block_, source_.kind);
        if (!inflated_) {
            failed_ = true;
            return false;
        }
        inflatedShown_ = false;
        AheadNext();
        return true;
    }
    const std::uint64_t size = source_.file->Size();
    rawBlock_ = link;
    rawAt_ = block_.DataOffset();
    if (rawAt_ > size)
        return Fail(link, "the file ends inside this block's links (a truncated file?)");
    std::uint64_t length = block_.DataLength();
    if (link == source_.openBlock) length = size - rawAt_;
    rawCut_ = length > size - rawAt_;
    rawEnd_ = rawAt_ + std::min(length, size - rawAt_);
    return true;
}

std::uint64_t ByteStream::LastBlock(const StreamSource& source, std::uint64_t from,
                                    std::uint64_t link) {
    Trouble quiet;
    StreamSource walk = source;
    walk.trouble = &quiet;
    ByteStream stream;
    stream.Start(walk, from, link);
    std::uint64_t last = 0, block = 0, at = 0;
    while (stream.NextLink(block, at)) last = block;
    return quiet.Any() ? 0 : last;
}

bool ByteStream::NextLink(std::uint64_t& link, std::uint64_t& from) {
    if (!begun_) {
        begun_ = true;
        if (link_ == 0) return false;
        Block& head = block_;
        const char* const ids = source_.kind == "SD" ? "SDDZDLHL" : "DTDZDLHL";
        if (!head.Read(*source_.file, *source_.trouble, from_, link_, ids, 0, 0,
                       "a data block (##DT, ##DZ, ##DL, ##HL)", false)) {
            failed_ = true;
            return false;
        }
        listFrom_ = from_;
        if (head.Id() == "HL") {
            if (!head.Read(*source_.file, *source_.trouble, from_, link_, "HL", 1, 0,
                           "a header list block (##HL)")) {
                failed_ = true;
                return false;
            }
            list_ = head.Link(0);
            listFrom_ = link_;
        } else if (head.Id() == "DL") {
            list_ = link_;
        } else {
            single_ = true;
        }
    }
    if (single_) {
        if (singleDone_) return false;
        singleDone_ = true;
        link = link_;
        from = from_;
        return true;
    }
    for (;;) {
        if (list_ == 0) return false;
        if (count_ == kNotLoaded) {
            if (!lists_.Step(list_)) {
                return Fail(list_,
                            "the chain of data list blocks (##DL) comes back to this block "
                            "(a link loop)");
            }
            if (!listBlock_.Read(*source_.file, *source_.trouble, listFrom_, list_, "DL", 1, 8,
                                 "a data list block (##DL)")) {
                failed_ = true;
                return false;
            }
            count_ =
                std::min<std::uint64_t>(U32(listBlock_.Data() + 4), listBlock_.LinkCount() - 1);
            nextList_ = listBlock_.Link(0);
            index_ = 0;
        }
        if (index_ < count_) {
            if (!ListLink(index_, link)) return false;
            ++index_;
            // A list made before the data was all written has no link (0) where none came yet.
            if (link == 0) {
                index_ = count_;
                continue;
            }
            from = list_;
            return true;
        }
        listFrom_ = list_;
        list_ = nextList_;
        count_ = kNotLoaded;
    }
}

void ByteStream::AheadNext() {
    // The next block, when it is in the list block read, may be inflated
    // while this one is read.
    if (single_ || count_ == kNotLoaded || index_ >= count_) return;
    std::uint64_t next = 0;
    if (!ListLink(index_, next) || next == 0) return;
    Trouble quiet;
    if (ahead_.Read(*source_.file, quiet, list_, next, "DZ", 0, 0, "", false))
        source_.inflater->Ahead(*source_.file, ahead_, source_.kind);
}

bool ByteStream::ListLink(std::uint64_t index, std::uint64_t& link) {
    if (index + 1 < Block::kHeldLinks) {
        link = listBlock_.Link(static_cast<std::size_t>(index + 1));
        return true;
    }
    unsigned char bytes[8];
    if (!source_.file->Read(list_ + kHeaderSize + 8 * (index + 1), bytes, sizeof bytes,
                            *source_.trouble, list_)) {
        failed_ = true;
        return false;
    }
    link = U64(bytes);
    return true;
}

}  // namespace varnock::cli::mf4
