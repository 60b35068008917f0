#pragma once

// What the fuzz targets share: turning the fuzzer's bytes into UTF-16 text,
// and reporting a broken property with the text or line that broke it.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace fuzz {

// A file in memory (memfd_create) that the program's input loop opens by
// name, /proc/self/fd/N, as a regular file; each input is written into it.
class MemoryFile {
public:
    explicit MemoryFile(const char* name) : fd_(::memfd_create(name, 0)) {
        if (fd_ < 0) std::abort();
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    const std::string& Path() const { return path_; }
    void Write(std::string_view text) const {
        if (::ftruncate(fd_, 0) != 0) std::abort();
        if (::pwrite(fd_, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
            std::abort();
        }
    }

private:
    int fd_;
    std::string path_;
};

// The first byte picks how the rest becomes text. Even: every byte is one code
// unit (cheap ASCII). Odd: every pair of bytes is one code unit, low byte first
// (a last odd byte is dropped).
inline std::u16string Decode(const std::uint8_t* data, std::size_t size) {
    std::u16string text;
    if (size == 0) return text;
    if (data[0] % 2 == 0) {
        for (std::size_t i = 1; i < size; ++i) text.push_back(static_cast<char16_t>(data[i]));
    } else {
        for (std::size_t i = 1; i + 1 < size; i += 2) {
            text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
        }
    }
    return text;
}

// Bytes 1 to 4 as a 32-bit integer, low byte first: a value to write as text
// and read back. Nothing for a shorter input.
inline std::optional<std::int32_t> Int32FromBytes(const std::uint8_t* data, std::size_t size) {
    if (size < 5) return std::nullopt;
    const std::uint32_t bits =
        static_cast<std::uint32_t>(data[1]) | static_cast<std::uint32_t>(data[2]) << 8 |
        static_cast<std::uint32_t>(data[3]) << 16 | static_cast<std::uint32_t>(data[4]) << 24;
    return static_cast<std::int32_t>(bits);
}

inline std::u16string Widen(std::string_view ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

template <typename Int>
std::string Show(std::optional<Int> value) {
    return value ? std::to_string(*value) : std::string("rejected");
}

// Prints what broke and the text, then aborts: libFuzzer reports it as a crash
// and saves the input.
[[noreturn]] __attribute__((format(printf, 2, 3))) inline void Fail(std::u16string_view text,
                                                                    const char* format, ...) {
    std::fprintf(stderr, "\n==== property broken: ");
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fprintf(stderr, "\n==== text (%zu code units): \"", text.size());
    for (const char16_t c : text) {
        if (c >= 0x20 && c < 0x7F) {
            std::fputc(static_cast<char>(c), stderr);
        } else {
            std::fprintf(stderr, "\\u%04X", static_cast<unsigned>(c));
        }
    }
    std::fprintf(stderr, "\"\n");
    std::abort();
}

// Prints a line of bytes to stderr, quoted, with every byte that is not
// printable ASCII (and the quote and backslash) as \xNN.
inline void PrintLine(std::string_view line) {
    std::fprintf(stderr, "\n==== line (%zu bytes): \"", line.size());
    for (const char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && c != '"' && c != '\\') {
            std::fputc(c, stderr);
        } else {
            std::fprintf(stderr, "\\x%02X", byte);
        }
    }
    std::fprintf(stderr, "\"\n");
}

// Prints what broke and the line of bytes, then aborts.
[[noreturn]] __attribute__((format(printf, 2, 3))) inline void Fail(std::string_view line,
                                                                    const char* format, ...) {
    std::fprintf(stderr, "\n==== property broken: ");
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    PrintLine(line);
    std::abort();
}

}  // namespace fuzz
