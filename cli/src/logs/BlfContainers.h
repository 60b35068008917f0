#pragma once

// A BLF file's bytes read front to back through a buffer of its own, from a
// file or a pipe alike: its header, then its log containers one at a time,
// their data put after the data not read yet of the one before, for the
// reader of the objects in them (Blf.h).
//
// A container's data, stored or zlib-compressed, is held whole (at most
// kMaxData bytes, the size its header gives; python-can and Vector's tools
// write 128 KiB) with the unread start of an object that continues from the
// container before. The next container, when its compressed bytes are
// already read, is inflated meanwhile on a second thread (InflateAhead()),
// into a buffer of its own: with the one given back for the next, two more
// of at most kMaxData. So memory stays bounded whatever the file's size or
// the sizes its fields give. Objects found between the containers are
// skipped by their size, each told to the reader (Load()).
//
// A container that is whole in the file but cannot be read (its data does
// not inflate, or inflates to more than its header gives; a compression
// method or a size this reader does not take) is passed over by its size,
// nothing of it read: Load() says so (Damage()), and the next Load() goes on
// with the object after it. A file cut short ends with what inflated of its
// last container.

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "logs/BlfObjects.h"

namespace varnock::cli::blf {

class InflateAhead;

class Containers {
public:
    // Reads the input's bytes into `into` (at most `room`): the count, 0 at
    // the end, -1 after a failed read (which the caller keeps and reports).
    using ReadRaw = std::function<long(char* into, std::size_t room)>;

    // The most bytes of one log container's data held at once.
    static constexpr std::size_t kMaxData = std::size_t{16} << 20;
    // The most of the input's first bytes that Start() takes.
    static constexpr std::size_t kInputSize = std::size_t{256} << 10;

    Containers();
    ~Containers();
    Containers(const Containers&) = delete;
    Containers& operator=(const Containers&) = delete;

    // Starts an input whose first bytes, already read, are `first` (at most
    // kInputSize; copied), the rest to come from `read`.
    void Start(std::string_view first, ReadRaw read);

    // Reads the file header and the start time it gives; false when it could
    // not be (see Problem()).
    bool ReadHeader(StartTime& start);

    // What Load() came to.
    enum class Loaded : std::uint8_t {
        Container,  // a container's data, after the data not read yet
        Outside,    // an object outside the containers, OutsideType(), skipped by the next Load()
        Damaged,    // a container passed over (Damage()); the data not read yet is dropped
        None,       // no more: the end, a failed read or a problem
    };
    Loaded Load();
    std::uint32_t OutsideType() const noexcept { return outsideType_; }

    // The containers' data not read yet.
    const unsigned char* Data() const noexcept {
        return reinterpret_cast<const unsigned char*>(window_.get() + pos_);
    }
    std::size_t Left() const noexcept { return end_ - pos_; }
    void Advance(std::size_t size) noexcept { pos_ += size; }

    // Whether the next compressed log container is inflated on a second
    // thread while the frames of this one are read (BlfInflate.h).
    void InflateAhead(bool ahead);
    static bool CanInflateAhead() noexcept;
    std::uint64_t InflatedAhead() const noexcept { return inflatedAhead_; }

    // The offset of the last container loaded, which messages about the
    // objects in it name.
    std::uint64_t ContainerOffset() const noexcept { return containerOffset_; }
    // Sets the problem, the first only: "offset N: reason". False.
    bool Fail(std::uint64_t offset, std::string_view reason);
    std::string_view Problem() const noexcept { return problem_; }
    // Why the container Load() passed over last could not be read, as
    // "offset N: reason"; empty after any other Load().
    std::string_view Damage() const noexcept { return damage_; }
    bool ReadFailed() const noexcept { return failed_; }

private:
    bool LoadData(std::uint16_t method, std::uint64_t size, std::uint32_t unpacked);
    // Passes over the container's `size` bytes of data for `reason`. False.
    bool PassOver(std::uint64_t size, std::string_view reason);
    // Inflates `size` bytes of zlib data into `into`, at most `room` bytes
    // out: the count. `cut`: the data ends early (the file does), and the
    // problem is set. Data that is whole and does not inflate is damage:
    // then nothing is given.
    std::size_t Inflate(std::size_t size, char* into, std::size_t room, bool cut);
    // Starts inflating the container that follows, when it is held whole.
    void StartAhead();
    // Puts the container here, `size` bytes inflating to at most `unpacked`,
    // after the unread bytes when it was inflated ahead; false if it was not.
    bool TakeAhead(std::size_t size, std::uint32_t unpacked);
    void GrowWindow(std::size_t size);

    // The file's bytes: `in_` holds those from fileOffset_ on.
    bool Have(std::size_t size);  // false when fewer are left
    void Drop(std::size_t size) noexcept;
    std::size_t ReadInto(char* into, std::size_t size);  // the count read
    bool SkipBytes(std::uint64_t size);
    std::size_t Held() const noexcept { return inEnd_ - inBegin_; }
    const unsigned char* In() const noexcept {
        return reinterpret_cast<const unsigned char*>(in_.get() + inBegin_);
    }

    ReadRaw read_;
    std::unique_ptr<char[]> in_;
    std::size_t inBegin_ = 0;
    std::size_t inEnd_ = 0;
    std::uint64_t fileOffset_ = 0;  // of in_[inBegin_]
    bool atEnd_ = false;
    bool failed_ = false;

    // The data of the log containers read, from `pos_` to `end_` not yet read.
    std::unique_ptr<char[]> window_;
    std::size_t windowSize_ = 0;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    bool dataEnd_ = false;               // no container follows
    std::uint64_t containerOffset_ = 0;  // of the last container read
    std::uint32_t outsideType_ = 0;
    std::uint64_t outsideSize_ = 0;  // of the object outside the containers to skip

    std::unique_ptr<unsigned char[]> packed_;  // a container's compressed data
    std::size_t packedSize_ = 0;
    z_stream zlib_{};
    bool zlibReady_ = false;
    void* deflate_ = nullptr;                   // libdeflate's decompressor, where the build has it
    std::unique_ptr<blf::InflateAhead> ahead_;  // see InflateAhead()
    std::uint64_t inflatedAhead_ = 0;

    std::string problem_;
    std::string damage_;
};

}  // namespace varnock::cli::blf
