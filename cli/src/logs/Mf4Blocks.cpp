#include "logs/Mf4Blocks.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace varnock::cli::mf4 {

double F64(const unsigned char* p) noexcept {
    const std::uint64_t bits = U64(p);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

bool Trouble::Fail(std::uint64_t offset, std::string_view reason) {
    if (text_.empty()) text_ = fmt::format("offset {}: {}", offset, reason);
    return false;
}

long File::ReadSome(std::uint64_t offset, void* into, std::size_t size, Trouble& trouble) {
    auto* out = static_cast<char*>(into);
    std::size_t done = 0;
    while (done < size && offset + done < size_) {
        const auto want =
            static_cast<std::size_t>(std::min<std::uint64_t>(size - done, size_ - offset - done));
        const long got = read_(offset + done, out + done, want);
        if (got < 0) {
            trouble.Fail(offset + done, fmt::format("cannot read: {}", std::strerror(errno)));
            return -1;
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<long>(done);
}

bool File::Read(std::uint64_t offset, void* into, std::size_t size, Trouble& trouble,
                std::uint64_t blame) {
    const long got = ReadSome(offset, into, size, trouble);
    if (got < 0) return false;
    if (static_cast<std::size_t>(got) < size)
        return trouble.Fail(blame, "the file ends inside this block (a truncated file?)");
    return true;
}

namespace {

std::string IdText(std::string_view id) {
    std::string out;
    for (const char c : id) out += c >= ' ' && c < 0x7F ? c : '?';
    return out;
}

}  // namespace

bool Block::Read(File& file, Trouble& trouble, std::uint64_t from, std::uint64_t offset,
                 std::string_view ids, std::size_t links, std::size_t data, std::string_view what,
                 bool whole) {
    offset_ = offset;
    length_ = linkCount_ = 0;
    held_ = 0;
    links_.fill(0);
    if (offset < kIdBlockSize || offset > file.Size() || file.Size() - offset < kHeaderSize) {
        return trouble.Fail(from, fmt::format("a link to {} at offset {}, outside the file ({} "
                                              "bytes)",
                                              what, offset, file.Size()));
    }
    unsigned char head[kHeaderSize];
    if (!file.Read(offset, head, sizeof head, trouble, offset)) return false;
    const std::string_view id(reinterpret_cast<const char*>(head), 4);
    bool known = id.starts_with("##");
    if (known) {
        known = false;
        for (std::size_t i = 0; i + 2 <= ids.size(); i += 2)
            known |= id.substr(2) == ids.substr(i, 2);
    }
    if (!known) {
        return trouble.Fail(from,
                            fmt::format("a link to {}, where offset {} holds {}", what, offset,
                                        id.starts_with("##") ? "a " + IdText(id) + " block"
                                                             : std::string("no block")));
    }
    id_ = {id[2], id[3]};
    length_ = U64(head + 8);
    linkCount_ = U64(head + 16);
    if (length_ < kHeaderSize || linkCount_ > (length_ - kHeaderSize) / 8 || linkCount_ < links ||
        DataLength() < data) {
        return trouble.Fail(offset, fmt::format("a {} block that gives its length as {} bytes "
                                                "and {} links, which do not hold its links and "
                                                "fields",
                                                IdText(id), length_, linkCount_));
    }
    if (whole && length_ > file.Size() - offset) {
        return trouble.Fail(offset, fmt::format("a {} block of {} bytes, which runs past the "
                                                "end of the file ({} bytes; a truncated file?)",
                                                IdText(id), length_, file.Size()));
    }
    const auto held = static_cast<std::size_t>(std::min<std::uint64_t>(linkCount_, kHeldLinks));
    unsigned char linkBytes[8 * kHeldLinks];
    if (held > 0 && !file.Read(offset + kHeaderSize, linkBytes, 8 * held, trouble, offset))
        return false;
    for (std::size_t i = 0; i < held; ++i) links_[i] = U64(linkBytes + 8 * i);
    if (!whole) return true;
    held_ = static_cast<std::size_t>(std::min<std::uint64_t>(DataLength(), kHeldData));
    if (data_.size() < held_) data_.resize(std::max(held_, std::size_t{256}));
    return file.Read(DataOffset(), data_.data(), held_, trouble, offset);
}

bool ReadText(File& file, Trouble& trouble, std::uint64_t from, std::uint64_t link,
              std::string& text, std::size_t most) {
    text.clear();
    if (link == 0) return true;
    Block block;
    if (!block.Read(file, trouble, from, link, "TXMD", 0, 0, "a text block (##TX)")) return false;
    const auto* p = reinterpret_cast<const char*>(block.Data());
    const std::size_t size = std::min(block.Held(), most);
    text.assign(p, std::find(p, p + size, '\0'));
    return true;
}

}  // namespace varnock::cli::mf4
