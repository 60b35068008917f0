#pragma once

// What an input's first bytes say it is, before any line is read: text (the
// logs this program reads), gzip-compressed data (read through zlib), a
// Vector BLF binary log (read object by object, Blf.h), or one of the binary
// encodings people hand it by mistake, each named in a message that says what
// to do instead.

#include <string_view>

namespace varnock::cli {

enum class InputEncoding {
    Text,  // anything not recognised below is read as text, line by line
    Gzip,
    Blf,    // starts with "LOGG"
    Mf4,    // starts with "MDF     " or "UnFinMF " (an MDF file, of any version)
    Other,  // recognised and not read; Sniffed::problem says what it is
};

struct Sniffed {
    InputEncoding encoding = InputEncoding::Text;
    std::string_view problem;  // for Other: e.g. "UTF-16 text; ..."
};

// `first` holds the input's first bytes (as many as the first read gave,
// fewer only at the input's end); at least 16 are enough to tell.
Sniffed SniffEncoding(std::string_view first) noexcept;

}  // namespace varnock::cli
