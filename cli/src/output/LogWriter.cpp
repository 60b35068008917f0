#include "output/LogWriter.h"

#include "output/RecordText.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "output/FrameSeconds.h"
#include "output/SignalAnnotation.h"
#include "text/Escape.h"

namespace varnock::cli {

namespace {

bool IsJ1939Frame(const CanFrame& frame) noexcept { return frame.extended && !frame.error; }

std::size_t DataSize(const CanFrame& frame) noexcept {
    return std::min<std::size_t>(frame.len, frame.data.size());
}

// The file's prefix, the identifier's text, time and interface, and the rest.
static_assert(kInlineText + IdTextCache::kRoom + 2 * (6 * kInlineText + 2) + 512 <= kRecordRoom);

// The note appended to a line with an 11-bit or an error frame.
char* PutNote(char* at, const CanFrame& frame) noexcept {
    if (frame.error) return PutText(at, " ; error frame, not J1939");
    at = PutText(at, " ; 11-bit identifier ");
    *at++ = "0123456789ABCDEF"[(frame.id >> 8) & 0x7];
    at = PutHexByte(at, static_cast<std::uint8_t>(frame.id));
    return PutText(at, ", not J1939");
}

// ` ; pri 3 PGN 61444 (0xF004) SA 0x00 (0) DA global`, then two blanks and the
// name if the PGN has one.
char* PutAnnotation(char* at, const J1939Identifier& id, std::string_view name) noexcept {
    at = PutText(at, " ; pri ");
    *at++ = static_cast<char>('0' + id.Priority);
    at = PutText(at, " PGN ");
    at = PutPgn(at, id.Pgn);
    at = PutText(at, " SA ");
    at = PutAddress(at, id.SourceAddress);
    at = PutText(at, " DA ");
    at = id.DestinationAddress ? PutAddress(at, *id.DestinationAddress) : PutText(at, "global");
    if (name.empty()) return at;
    at = PutText(at, "  ");
    return PutText(at, name);
}

std::string_view DirectionText(Direction dir) noexcept {
    switch (dir) {
        case Direction::Rx: return "Rx";
        case Direction::Tx: return "Tx";
        case Direction::None: break;
    }
    return {};
}

// The direction as a JSON value.
char* PutJsonDirection(char* p, Direction dir) noexcept {
    switch (dir) {
        case Direction::Rx: return PutText(p, "\"Rx\"");
        case Direction::Tx: return PutText(p, "\"Tx\"");
        case Direction::None: break;
    }
    return PutText(p, "null");
}

// The end of a JSON record up to the value of `seconds`, by its remote and fd
// flags, each padded to kTailRoom bytes so that one copy of fixed size writes
// any of them.
constexpr std::size_t kTailRoom = 48;
struct JsonTail {
    std::array<char, kTailRoom> Text;
    std::size_t Size;
};
constexpr std::array<JsonTail, 4> kJsonTails = [] {
    std::array<JsonTail, 4> tails{};
    for (std::size_t i = 0; i < tails.size(); ++i) {
        const std::string_view remote = (i & 1) != 0 ? ",\"remote\":true" : ",\"remote\":false";
        const std::string_view fd = (i & 2) != 0 ? ",\"fd\":true" : ",\"fd\":false";
        std::size_t n = 0;
        for (const std::string_view piece : {remote, fd, std::string_view(",\"seconds\":")}) {
            for (const char c : piece) tails[i].Text[n++] = c;
        }
        tails[i].Size = n;
    }
    return tails;
}();

// The data in hex, 8 bytes at a time: up to 14 bytes past the digits are
// written too, in room reserved for the record.
char* PutData(char* p, const CanFrame& frame) noexcept {
    const std::size_t size = DataSize(frame);  // read once: p may alias the frame
#if defined(__SSE2__)
    // Each byte's two nibbles side by side, the high one first, then each
    // nibble past 9 moved on from '9' + 1 to 'A'.
    const __m128i low = _mm_set1_epi8(0x0F);
    for (std::size_t i = 0; i < size; i += 8) {
        const __m128i bytes =
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(frame.data.data() + i));
        const __m128i nibbles = _mm_unpacklo_epi8(_mm_and_si128(_mm_srli_epi16(bytes, 4), low),
                                                  _mm_and_si128(bytes, low));
        const __m128i letters =
            _mm_and_si128(_mm_cmpgt_epi8(nibbles, _mm_set1_epi8(9)), _mm_set1_epi8('A' - '9' - 1));
        const __m128i digits = _mm_add_epi8(_mm_add_epi8(nibbles, _mm_set1_epi8('0')), letters);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 2 * i), digits);
    }
#else
    PutHexWords(p, frame.data.data(), (size + 3) & ~std::size_t{3});
#endif
    return p + 2 * size;
}

// A data length, 0 to 64.
char* PutLength(char* p, std::uint8_t len) noexcept {
    if (len >= 10) *p++ = static_cast<char>('0' + len / 10);
    *p++ = static_cast<char>('0' + len % 10);
    return p;
}

}  // namespace

LogWriter::LogWriter(OutputBuffer& out, OutputStyle style, const PgnNameTable& names,
                     const FrameFilter& filter)
    : out_(out),
      style_(style),
      names_(names),
      filter_(filter),
      filtering_(filter.Active()),
      notes_(names) {
    if (filtering_) notes_.UseFilter(filter);
}

void LogWriter::Begin() {
    if (style_ == OutputStyle::Csv) {
        out_.Append("file,line,time,iface,dir,");
        out_.Append(kIdCsvColumns);
        out_.Append(",len,data,remote,fd,seconds\n");
    }
}

void LogWriter::BeginInput(std::string_view name) {
    axis_.BeginInput();
    if (style_ == OutputStyle::Text) notes_.BeginInput();
    if (anomalies_ != nullptr) anomalies_->BeginInput(name);
    filePrefix_.clear();
    if (style_ == OutputStyle::Text) return;
    OutputBuffer prefix(filePrefix_);
    if (style_ == OutputStyle::Json) {
        prefix.Append("{\"file\":");
        AppendJsonString(prefix, name);
        prefix.Append(",\"line\":");
    } else {
        AppendCsvField(prefix, name);
        prefix.Put(',');
    }
    prefix.Flush();
}

void LogWriter::Piece(const InputLine& line, std::uint64_t) {
    if (style_ != OutputStyle::Text || filtering_) return;
    out_.Append(line.body);
    out_.Append(line.ending);
}

void LogWriter::Line(const InputLine& line, std::uint64_t number, const LogLine& recognised) {
    if (recognised.kind == LineKind::Frame) {
        const CanFrame& frame = recognised.frame;
        if (signals_ != nullptr && style_ == OutputStyle::Text) [[unlikely]] {
            WriteTextWithSignals(line, number, recognised);
            return;
        }
        if (IsJ1939Frame(frame) && (!filtering_ || filter_.Matches(DecodeJ1939(frame.id)))) {
            switch (style_) {
                case OutputStyle::Text:
                    if (TransportNotes::Matters(frame.id) && frame.hasData && !frame.remote)
                        [[unlikely]] {
                        WriteTextWithNotes(line, number, recognised, true);
                        return;
                    }
                    if (TimeAxis::Keeps(frame)) [[unlikely]]
                        axis_.Read(recognised);  // a delta counts for the times after it
                    WriteText(line, frame);
                    return;
                case OutputStyle::Json: WriteJson(number, recognised); return;
                case OutputStyle::Csv: WriteCsv(number, recognised); return;
            }
        }
        if (style_ == OutputStyle::Text && !filtering_ && !IsJ1939Frame(frame)) {
            WriteText(line, frame);
        } else if (style_ == OutputStyle::Text && IsJ1939Frame(frame) &&
                   TransportNotes::Matters(frame.id) && frame.hasData && !frame.remote) {
            // Dropped by the filter, but it may complete a message the filter keeps.
            WriteTextWithNotes(line, number, recognised, false);
        } else if (TimeAxis::Keeps(frame)) {
            axis_.Read(recognised);  // a delta counts for the times after it
        }
        return;
    }
    if (style_ != OutputStyle::Text || filtering_) return;
    out_.Append(line.body);
    out_.Append(line.ending);
}

// Every name fits: the longest identifier text is far below IdTextCache::kRoom
// (checked by the tests for every name).
std::string_view LogWriter::IdText(std::uint32_t frameId) {
    const std::uint32_t canId = frameId & kCanIdMask29;
    return idTexts_.Get(canId, [&](char* at) {
        const J1939Identifier id = DecodeJ1939(canId);
        const std::string_view name = names_.Lookup(id.Pgn);
        switch (style_) {
            case OutputStyle::Text: return PutAnnotation(at, id, name);
            case OutputStyle::Json: return PutIdJsonMembers(at, canId, id, name);
            case OutputStyle::Csv: break;
        }
        return PutIdCsvFields(at, canId, id, name);
    });
}

void LogWriter::WriteText(const InputLine& line, const CanFrame& frame) {
    char note[64];
    const bool j1939 = IsJ1939Frame(frame);
    const std::string_view annotation =
        j1939 ? IdText(frame.id)
              : std::string_view(note, static_cast<std::size_t>(PutNote(note, frame) - note));
    const std::size_t size = line.body.size() + annotation.size() + line.ending.size();
    if (size + IdTextCache::kHeldCopy > OutputBuffer::kMinimumCapacity) {
        out_.Append(line.body);
        out_.Append(annotation);
        out_.Append(line.ending);
        return;
    }
    char* p = out_.Reserve(size + IdTextCache::kHeldCopy);
    p = PutShortText(p, line.body);
    p = j1939 ? IdTextCache::PutHeld(p, annotation) : PutText(p, annotation);
    out_.Commit(PutShortText(p, line.ending));
}

void LogWriter::WriteTextWithNotes(const InputLine& line, std::uint64_t number,
                                   const LogLine& recognised, bool kept) {
    const bool noted = notes_.Frame(recognised, number, axis_);
    if (!kept && !noted) return;
    // The line and its annotation as WriteText() copies them, then the notes.
    const std::string_view annotation = IdText(recognised.frame.id);
    const std::size_t size = line.body.size() + annotation.size();
    if (size + IdTextCache::kHeldCopy > OutputBuffer::kMinimumCapacity) {
        out_.Append(line.body);
        out_.Append(annotation);
    } else {
        char* p = out_.Reserve(size + IdTextCache::kHeldCopy);
        p = PutShortText(p, line.body);
        out_.Commit(IdTextCache::PutHeld(p, annotation));
    }
    notes_.Append(out_);
    out_.Append(line.ending);
}

LogWriter::~LogWriter() = default;

void LogWriter::UseDbc(const dbc::Catalog& catalog) {
    signals_ = std::make_unique<SignalAnnotator>(catalog);
    notes_.UseSpnNames(catalog);
    notes_.UseSignals(*signals_);
}

void LogWriter::WriteTextWithSignals(const InputLine& line, std::uint64_t number,
                                     const LogLine& recognised) {
    const CanFrame& frame = recognised.frame;
    const bool j1939 = IsJ1939Frame(frame);
    const bool kept = !filtering_ || (j1939 && filter_.Matches(DecodeJ1939(frame.id)));
    const bool notes = j1939 && TransportNotes::Matters(frame.id) && frame.hasData && !frame.remote;
    bool noted = false;
    if (notes) {
        noted = notes_.Frame(recognised, number, axis_);
    } else if (TimeAxis::Keeps(frame)) {
        axis_.Read(recognised);
    }
    if (!kept && !noted) return;
    out_.Append(line.body);
    if (j1939) {
        out_.Append(IdText(frame.id));
    } else {
        char note[64];
        out_.Append({note, static_cast<std::size_t>(PutNote(note, frame) - note)});
    }
    signals_->AppendText(out_, frame);
    if (notes) notes_.Append(out_);
    out_.Append(line.ending);
}

char* LogWriter::PutSeconds(char* p, const LogLine& line) {
    // A time of candump's log format is seconds since 1970 as written, digits
    // with an optional fraction as the candump readers take them: without a
    // leading zero, the number itself.
    if (IsCopiedTime(line)) return PutShortText(p, line.frame.time);
    return PutOtherSeconds(p, line);
}

[[gnu::noinline]] char* LogWriter::PutOtherSeconds(char* p, const LogLine& line) {
    if (char* const written = PutFrameSeconds(p, line, axis_.Read(line))) return written;
    return style_ == OutputStyle::Json ? PutText(p, "null") : p;
}

void LogWriter::WriteJson(std::uint64_t number, const LogLine& line) {
    const CanFrame& frame = line.frame;
    char* p = out_.Reserve(kRecordRoom);
    if (filePrefix_.size() <= kInlineText) {
        p = PutShortText(p, filePrefix_);
    } else {
        out_.Append(filePrefix_);
        p = out_.Reserve(kRecordRoom);
    }
    p = lineNumber_.Put(p, number);
    p = PutText(p, ",\"time\":");
    p = PutRecordText(out_, p, frame.time);
    p = PutText(p, ",\"iface\":");
    p = PutRecordText(out_, p, frame.iface);
    p = PutText(p, ",\"dir\":");
    p = PutJsonDirection(p, frame.dir);
    *p++ = ',';
    p = IdTextCache::PutHeld(p, IdText(frame.id));
    p = PutText(p, ",\"len\":");
    p = frame.hasData || frame.remote ? PutLength(p, frame.len) : PutText(p, "null");
    p = PutText(p, ",\"data\":");
    if (frame.hasData && !frame.remote) {
        *p++ = '"';
        p = PutData(p, frame);
        *p++ = '"';
    } else {
        p = PutText(p, "null");
    }
    const JsonTail& tail = kJsonTails[(frame.remote ? 1u : 0u) | (frame.fd ? 2u : 0u)];
    std::memcpy(p, tail.Text.data(), kTailRoom);
    p = PutSeconds(p + tail.Size, line);
    *p++ = '}';
    *p++ = '\n';
    out_.Commit(p);
}

void LogWriter::WriteCsv(std::uint64_t number, const LogLine& line) {
    const CanFrame& frame = line.frame;
    out_.Append(filePrefix_);
    char* p = out_.Reserve(kRecordRoom);
    p = lineNumber_.Put(p, number);
    *p++ = ',';
    p = PutRecordField(out_, p, frame.time);
    *p++ = ',';
    p = PutRecordField(out_, p, frame.iface);
    *p++ = ',';
    p = PutText(p, DirectionText(frame.dir));
    *p++ = ',';
    p = PutText(p, IdText(frame.id));
    *p++ = ',';
    if (frame.hasData || frame.remote) p = PutDecimal(p, frame.len);
    *p++ = ',';
    if (frame.hasData && !frame.remote) p = PutData(p, frame);
    p = PutText(p, frame.remote ? ",true" : ",false");
    p = PutText(p, frame.fd ? ",true," : ",false,");
    p = PutSeconds(p, line);
    *p++ = '\n';
    out_.Commit(p);
}

}  // namespace varnock::cli
