// The page's signal charts and the table of signals that never changed.
//
// A chart holds a message's signals of one unit, each from each source a
// series; a signal with value descriptions (VAL_) has a chart of its own,
// drawn as steps with its texts. A series' buckets are written as their
// indices ("k") and values ("v"): a number where the bucket's first,
// smallest, largest and last value are one, else [first, min, max, last],
// and null for a bucket whose samples had no number. Values are written as
// `signals` writes them.

#include <algorithm>
#include <map>
#include <string>
#include <tuple>

#include "dbc/SignalText.h"
#include "report/PageParts.h"

namespace varnock::cli::report {

namespace {

using Series = SignalSeries::Series;

void PutValue(Json& json, const dbc::Signal& signal, std::uint64_t bits) {
    char text[dbc::kMaxNumberText];
    const char* end = dbc::PutPhysical(text, signal, bits);
    if (end == nullptr) {
        json.Null();
    } else {
        json.Raw(std::string_view(text, static_cast<std::size_t>(end - text)));
    }
}

std::string_view StatusText(dbc::SignalStatus status) noexcept {
    switch (status) {
        case dbc::SignalStatus::Ok: return "ok";
        case dbc::SignalStatus::Error: return "error";
        case dbc::SignalStatus::NotAvailable: return "not available";
        case dbc::SignalStatus::Reserved: return "reserved";
    }
    return "";
}

void WriteSource(Json& json, const SignalSeries& signals, const Series& series) {
    json.Key("iface").String(signals.BusName(series));
    json.Key("sa");
    if (series.Sa == SignalSeries::kNoSource) {
        json.Null();
    } else {
        json.Number(std::uint64_t{series.Sa});
    }
}

void WriteSeries(Json& json, const SignalSeries& signals, const Series& series) {
    const dbc::Signal& signal = *series.Signal;
    json.Open('{');
    json.Key("signal").String(signal.ShownName());
    WriteSource(json, signals, series);
    json.Key("samples").Number(series.Samples);
    json.Key("k").Open('[');
    for (const auto& entry : series.Values.Entries()) json.Number(entry.Index);
    json.Close(']');
    json.Key("v").Open('[');
    for (const auto& entry : series.Values.Entries()) {
        const SignalSeries::Cell& cell = entry.Value;
        if (cell.Count == 0) {
            json.Null();
            continue;
        }
        const std::uint64_t min = BitsOfKey(signal, cell.MinKey);
        const std::uint64_t max = BitsOfKey(signal, cell.MaxKey);
        if (cell.MinKey == cell.MaxKey) {
            // One value (the first and last are bits of that value).
            PutValue(json, signal, cell.First);
            continue;
        }
        json.Open('[');
        PutValue(json, signal, cell.First);
        PutValue(json, signal, min);
        PutValue(json, signal, max);
        PutValue(json, signal, cell.Last);
        json.Close(']');
    }
    json.Close(']');
    json.Close('}');
}

}  // namespace

void WriteSignals(Json& json, ReportPass& pass) {
    SignalSeries* const signals = pass.Signals();
    json.Key("charts").Open('[');
    if (signals == nullptr) {
        json.Close(']');
        json.Key("constants").Open('[').Close(']');
        return;
    }
    const auto& all = signals->AllSeries();
    // Charts by message, then by the place of their first signal in it: an
    // enum signal's own, or its unit's.
    using ChartKey = std::tuple<std::uint32_t, std::size_t, std::string_view>;
    std::map<ChartKey, std::vector<const Series*>> charts;
    std::map<std::pair<std::uint32_t, std::string_view>, std::size_t> unitPlace;
    for (const auto& series : all) {
        if (!series->Changed) continue;
        const dbc::Message& message = *series->Message;
        const auto place = static_cast<std::size_t>(series->Signal - message.Signals.data());
        if (!series->Signal->Values.empty()) {
            charts[{message.Ordinal, place, {}}].push_back(series.get());
            continue;
        }
        const std::string_view unit = series->Signal->Unit;
        const auto [first, fresh] = unitPlace.emplace(std::pair{message.Ordinal, unit}, place);
        if (!fresh) first->second = std::min(first->second, place);
        (void)first;
    }
    for (const auto& series : all) {
        if (!series->Changed || !series->Signal->Values.empty()) continue;
        const dbc::Message& message = *series->Message;
        const std::string_view unit = series->Signal->Unit;
        const std::size_t place = unitPlace[{message.Ordinal, unit}];
        charts[{message.Ordinal, place, unit}].push_back(series.get());
    }
    for (auto& [key, members] : charts) {
        std::stable_sort(members.begin(), members.end(), [&](const Series* a, const Series* b) {
            if (a->Signal != b->Signal) return a->Signal < b->Signal;
            const std::string_view busA = signals->BusName(*a);
            const std::string_view busB = signals->BusName(*b);
            if (busA != busB) return busA < busB;
            return a->Sa < b->Sa;
        });
        const Series& lead = *members.front();
        const dbc::Message& message = *lead.Message;
        const bool isEnum = !lead.Signal->Values.empty();
        json.Open('{');
        json.Key("message").String(message.Name);
        json.Key("pgn");
        if (message.J1939) {
            json.Number(std::uint64_t{message.Pgn});
        } else {
            json.Null();
        }
        json.Key("id").Number(std::uint64_t{message.Id});
        json.Key("extended").Bool(message.Extended);
        json.Key("unit").String(lead.Signal->Unit);
        json.Key("enum");
        if (isEnum) {
            json.Open('[');
            for (const dbc::ValueDescription& value : lead.Signal->Values) {
                json.Open('[');
                PutValue(json, *lead.Signal, static_cast<std::uint64_t>(value.Raw));
                json.String(value.Text);
                json.Close(']');
            }
            json.Close(']');
        } else {
            json.Null();
        }
        json.Key("series").Open('[');
        for (const Series* series : members) WriteSeries(json, *signals, *series);
        json.Close(']');
        json.Close('}');
    }
    json.Close(']');

    json.Key("constants").Open('[');
    for (const auto& series : all) {
        if (series->Changed) continue;
        const dbc::Signal& signal = *series->Signal;
        json.Open('{');
        json.Key("message").String(series->Message->Name);
        json.Key("signal").String(signal.ShownName());
        WriteSource(json, *signals, *series);
        json.Key("value");
        if (series->FirstStatus == dbc::SignalStatus::Ok) {
            PutValue(json, signal, series->FirstBits);
        } else {
            json.Null();
        }
        json.Key("unit").String(signal.Unit);
        json.Key("text").StringOrNull(series->FirstStatus == dbc::SignalStatus::Ok
                                          ? dbc::Describe(signal, series->FirstBits)
                                          : std::string_view());
        json.Key("status").String(StatusText(series->FirstStatus));
        json.Key("samples").Number(series->Samples);
        json.Close('}');
    }
    json.Close(']');
}

}  // namespace varnock::cli::report
