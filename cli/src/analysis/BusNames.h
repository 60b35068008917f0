#pragma once

// The buses of the logs read, by interface name as written ("can0", "1", or
// the empty name of a log without one), told apart up to a fixed number:
// `dtcs` and `nodes` key their rows by bus, and a hostile log could name a
// new bus on every line. Names are kept across inputs, so that "can0" of two
// files is one bus.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace varnock::cli {

class BusNames {
public:
    // Longer names are not told apart.
    static constexpr std::size_t kMaxNameSize = 64;

    explicit BusNames(std::size_t capacity) : capacity_(capacity) { names_.reserve(capacity); }

    // The index of the bus named `name`, from 0 in the order first seen; -1
    // when the table already holds `capacity` names or the name is longer
    // than kMaxNameSize.
    int Index(std::string_view name) {
        if (last_ >= 0 && Same(name, lastName_)) return last_;
        return Find(name);
    }

    std::size_t Count() const noexcept { return names_.size(); }
    std::string_view Name(std::size_t index) const noexcept { return names_[index]; }

    // For each index, its place among the names in byte order.
    std::vector<std::uint32_t> Ranks() const {
        std::vector<std::uint32_t> order(names_.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
        std::sort(order.begin(), order.end(),
                  [this](std::uint32_t a, std::uint32_t b) { return names_[a] < names_[b]; });
        std::vector<std::uint32_t> ranks(names_.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            ranks[order[i]] = static_cast<std::uint32_t>(i);
        return ranks;
    }

private:
    // Names are short ("can0", "1"): compared without a call, and never
    // through memcmp, which an empty name's null data must not reach.
    static bool Same(std::string_view a, std::string_view b) noexcept {
        const std::size_t size = a.size();
        if (size != b.size()) return false;
        if (size >= 4 && size <= 8) {  // the first four bytes and the last four
            std::uint32_t a0, a1, b0, b1;
            std::memcpy(&a0, a.data(), 4);
            std::memcpy(&b0, b.data(), 4);
            std::memcpy(&a1, a.data() + size - 4, 4);
            std::memcpy(&b1, b.data() + size - 4, 4);
            return a0 == b0 && a1 == b1;
        }
        for (std::size_t i = 0; i < size; ++i) {
            if (a[i] != b[i]) return false;
        }
        return true;
    }

    int Find(std::string_view name) {
        if (name.size() > kMaxNameSize) return -1;
        int index = -1;
        for (std::size_t i = 0; i < names_.size(); ++i) {
            if (names_[i] == name) index = static_cast<int>(i);
        }
        if (index < 0) {
            if (names_.size() == capacity_) return -1;
            names_.emplace_back(name);
            index = static_cast<int>(names_.size() - 1);
        }
        last_ = index;
        // The strings stay where they are: the vector never grows past its reserve.
        lastName_ = names_[static_cast<std::size_t>(index)];
        return index;
    }

    std::size_t capacity_;
    std::vector<std::string> names_;
    int last_ = -1;
    std::string_view lastName_;
};

}  // namespace varnock::cli
