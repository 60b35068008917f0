#include "LogWriter.h"

#include <algorithm>

#include "Format.h"

namespace varnock::cli {

namespace {

// Room for an annotation or a record's fields other than texts from the log.
constexpr std::size_t kFixedRoom = 512;

char* PutText(char* at, std::string_view text) noexcept {
    std::memcpy(at, text.data(), text.size());
    return at + text.size();
}

bool IsJ1939Frame(const CanFrame& frame) noexcept { return frame.extended && !frame.error; }

std::size_t DataSize(const CanFrame& frame) noexcept {
    return std::min<std::size_t>(frame.len, frame.data.size());
}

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
char* PutAnnotation(char* at, const J1939Identifier& id) noexcept {
    at = PutText(at, " ; pri ");
    *at++ = static_cast<char>('0' + id.Priority);
    at = PutText(at, " PGN ");
    at = PutPgn(at, id.Pgn);
    at = PutText(at, " SA ");
    at = PutAddress(at, id.SourceAddress);
    at = PutText(at, " DA ");
    return id.DestinationAddress ? PutAddress(at, *id.DestinationAddress) : PutText(at, "global");
}

void AppendJsonTextOrNull(OutputBuffer& out, std::string_view text) {
    if (text.empty()) {
        out.Append("null");
    } else {
        AppendJsonString(out, text);
    }
}

std::string_view DirectionText(Direction dir) noexcept {
    switch (dir) {
        case Direction::Rx: return "Rx";
        case Direction::Tx: return "Tx";
        case Direction::None: break;
    }
    return {};
}

}  // namespace

LogWriter::LogWriter(OutputBuffer& out, OutputStyle style, const PgnNameTable& names,
                     const FrameFilter& filter)
    : out_(out), style_(style), names_(names), filter_(filter), filtering_(filter.Active()) {}

void LogWriter::Begin() {
    if (style_ == OutputStyle::Csv) {
        out_.Append("file,line,time,iface,dir,");
        out_.Append(kIdCsvColumns);
        out_.Append(",len,data,remote,fd\n");
    }
}

void LogWriter::BeginInput(std::string_view name) {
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
        if (IsJ1939Frame(frame)) {
            const J1939Identifier id = DecodeJ1939(frame.id);
            if (filtering_ && !filter_.Matches(id)) return;
            switch (style_) {
                case OutputStyle::Text: WriteText(line, frame); return;
                case OutputStyle::Json: WriteJson(number, frame, id); return;
                case OutputStyle::Csv: WriteCsv(number, frame, id); return;
            }
        }
        if (style_ == OutputStyle::Text && !filtering_) WriteText(line, frame);
        return;
    }
    if (style_ != OutputStyle::Text || filtering_) return;
    out_.Append(line.body);
    out_.Append(line.ending);
}

void LogWriter::WriteText(const InputLine& line, const CanFrame& frame) {
    std::string_view name;
    const auto annotate = [&](char* p) {
        if (!IsJ1939Frame(frame)) return PutNote(p, frame);
        const J1939Identifier id = DecodeJ1939(frame.id);
        name = names_.Lookup(id.Pgn);
        return PutAnnotation(p, id);
    };
    if (line.body.size() <= kFixedRoom) {
        char* p = out_.Reserve(line.body.size() + kFixedRoom);
        p = PutText(p, line.body);
        out_.Commit(annotate(p));
    } else {
        out_.Append(line.body);
        out_.Commit(annotate(out_.Reserve(kFixedRoom)));
    }
    if (!name.empty()) {
        out_.Append("  ");
        out_.Append(name);
    }
    out_.Append(line.ending);
}

void LogWriter::WriteJson(std::uint64_t number, const CanFrame& frame, const J1939Identifier& id) {
    out_.Append(filePrefix_);
    char* p = out_.Reserve(kFixedRoom);
    p = PutDecimal(p, number);
    p = PutText(p, ",\"time\":");
    out_.Commit(p);
    AppendJsonTextOrNull(out_, frame.time);
    out_.Append(",\"iface\":");
    AppendJsonTextOrNull(out_, frame.iface);
    out_.Append(",\"dir\":");
    AppendJsonTextOrNull(out_, DirectionText(frame.dir));
    out_.Put(',');
    AppendIdJsonMembers(out_, frame.id, id, names_.Lookup(id.Pgn));
    p = out_.Reserve(kFixedRoom);
    p = PutText(p, ",\"len\":");
    p = frame.hasData || frame.remote ? PutDecimal(p, frame.len) : PutText(p, "null");
    p = PutText(p, ",\"data\":");
    if (frame.hasData && !frame.remote) {
        *p++ = '"';
        for (std::size_t i = 0; i < DataSize(frame); ++i) p = PutHexByte(p, frame.data[i]);
        *p++ = '"';
    } else {
        p = PutText(p, "null");
    }
    p = PutText(p, frame.remote ? ",\"remote\":true" : ",\"remote\":false");
    p = PutText(p, frame.fd ? ",\"fd\":true}\n" : ",\"fd\":false}\n");
    out_.Commit(p);
}

void LogWriter::WriteCsv(std::uint64_t number, const CanFrame& frame, const J1939Identifier& id) {
    out_.Append(filePrefix_);
    char* p = out_.Reserve(kFixedRoom);
    p = PutDecimal(p, number);
    *p++ = ',';
    out_.Commit(p);
    AppendCsvField(out_, frame.time);
    out_.Put(',');
    AppendCsvField(out_, frame.iface);
    out_.Put(',');
    out_.Append(DirectionText(frame.dir));
    out_.Put(',');
    AppendIdCsvFields(out_, frame.id, id, names_.Lookup(id.Pgn));
    p = out_.Reserve(kFixedRoom);
    *p++ = ',';
    if (frame.hasData || frame.remote) p = PutDecimal(p, frame.len);
    *p++ = ',';
    if (frame.hasData && !frame.remote) {
        for (std::size_t i = 0; i < DataSize(frame); ++i) p = PutHexByte(p, frame.data[i]);
    }
    p = PutText(p, frame.remote ? ",true" : ",false");
    p = PutText(p, frame.fd ? ",true\n" : ",false\n");
    out_.Commit(p);
}

}  // namespace varnock::cli
