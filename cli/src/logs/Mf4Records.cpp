#include "logs/Mf4Records.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

namespace varnock::cli::mf4 {

bool DataGroup::Index(Trouble& trouble) {
    small_.fill(-1);
    for (std::size_t i = 0; i < groups.size(); ++i) {
        for (std::size_t j = 0; j < i && idSize > 0; ++j) {
            if (groups[j].id != groups[i].id) continue;
            return trouble.Fail(groups[i].offset,
                                fmt::format("a channel group with record id {}, which the group "
                                            "at offset {} has too",
                                            groups[i].id, groups[j].offset));
        }
        if (groups[i].id < small_.size()) small_[groups[i].id] = static_cast<long>(i);
    }
    return true;
}

void RecordWalker::Start(const StreamSource& source, const DataGroup& group) {
    source_ = source;
    group_ = &group;
    stream_.Start(source, group.offset, group.data);
}

bool RecordWalker::StartAt(const StreamSource& source, const DataGroup& group,
                           std::uint64_t position) {
    Start(source, group);
    return stream_.Skip(position);
}

bool RecordWalker::Cut(std::uint64_t at) {
    if (stream_.Failed()) return false;
    return source_.trouble->Fail(at, "the data ends inside a record (a truncated file?)");
}

bool RecordWalker::Next(Record& record, const std::vector<std::uint8_t>& take,
                        std::uint64_t* counts) {
    const DataGroup& group = *group_;
    for (;;) {
        if (stream_.AtEnd()) return false;
        const std::uint64_t at = stream_.FileOffset();
        std::size_t slot = 0;
        if (group.idSize > 0) {
            const unsigned char* p = stream_.Take(group.idSize);
            if (p == nullptr) return Cut(at);
            const std::uint64_t id = RecordId(p, group.idSize);
            const long found = group.Find(id);
            if (found < 0) {
                return source_.trouble->Fail(
                    at, fmt::format("a record of id {}, which no channel group of the data group "
                                    "at offset {} has",
                                    id, group.offset));
            }
            slot = static_cast<std::size_t>(found);
        }
        const RecordGroup& g = group.groups[slot];
        if (g.vlsd) {
            const unsigned char* p = stream_.Take(4);
            if (p == nullptr) return Cut(at);
            const std::uint32_t length = U32(p);
            std::size_t kept = 0;
            if (take[slot] != 0) {
                kept = std::min<std::size_t>(length, kFrameData);
                if (!stream_.CopyOut<kFrameData>(vlsd_.data(), kept)) return Cut(at);
            }
            if (length > kept && !stream_.Skip(length - kept)) return Cut(at);
            if (counts != nullptr) ++counts[slot];
            if (take[slot] == 0) continue;
            record = {slot, vlsd_.data(), length, at};
            return true;
        }
        if (take[slot] == 0) {
            if (!stream_.Skip(g.size)) return Cut(at);
            if (counts != nullptr) ++counts[slot];
            continue;
        }
        const unsigned char* p = stream_.Take(g.size);
        if (p == nullptr) return Cut(at);
        if (counts != nullptr) ++counts[slot];
        record = {slot, p, g.size, at};
        return true;
    }
}

}  // namespace varnock::cli::mf4
