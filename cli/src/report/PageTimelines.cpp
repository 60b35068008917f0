// The page's timelines: the grid, the load of each bus, when each node was
// heard, each trouble code's and lamp's runs.

#include <unordered_map>

#include "report/PageParts.h"
#include "varnock/j1939/Diagnostics.h"

namespace varnock::cli::report {

namespace {

void WriteRuns(Json& json, const Runs& runs) {
    json.Key("runs").Open('[');
    for (const Runs::Run& run : runs.Entries()) {
        json.Number(run.First);
        json.Number(run.Last);
    }
    json.Close(']');
}

}  // namespace

void WriteTimelines(Json& json, ReportPass& pass, const dbc::Catalog* catalog) {
    const TimeGrid& grid = pass.Grid();
    json.Key("grid").Open('{');
    json.Key("width").Number(grid.Width());
    json.Key("level").Number(std::int64_t{grid.Level()});
    json.Key("low").Number(grid.Low());
    json.Key("high").Number(grid.High());
    json.Close('}');

    json.Key("buses").Open('[');
    for (const auto& bus : pass.Load().Buses()) {
        json.Open('{');
        json.Key("iface").String(bus->Name);
        json.Key("bitrate").Number(std::uint64_t{bus->BitRate});
        json.Key("frames").Number(bus->Frames);
        json.Key("bits").Number(bus->Bits);
        json.Key("error_frames").Number(bus->ErrorFrames);
        json.Key("peak_load").Fixed(bus->PeakLoad(), 2);
        json.Key("peak_second");
        if (bus->Timed) {
            json.Number(bus->PeakAt());
        } else {
            json.Null();
        }
        json.Key("mean_load").Fixed(bus->MeanLoad(), 2);
        json.Key("buckets").Open('[');
        for (const auto& entry : bus->Timeline.Entries()) {
            json.Number(entry.Index);
            json.Number(std::uint64_t{entry.Value.Frames});
            json.Number(entry.Value.Bits);
        }
        json.Close(']');
        json.Close('}');
    }
    json.Close(']');
    json.Key("buses_untracked_frames").Number(pass.Load().UntrackedFrames());

    json.Key("heard").Open('[');
    HeardTimeline& heard = pass.Heard();
    for (const HeardTimeline::Node* node : heard.Nodes()) {
        json.Open('{');
        json.Key("iface").String(heard.BusName(*node));
        json.Key("sa").Number(std::uint64_t{node->Sa});
        WriteRuns(json, node->Heard);
        json.Close('}');
    }
    json.Close(']');

    // The SPNs' names, where a DBC signal gives one.
    std::unordered_map<std::int32_t, std::string_view> spnNames;
    if (catalog != nullptr) {
        for (const dbc::Message* message : catalog->Messages()) {
            for (const dbc::Signal& signal : message->Signals) {
                if (signal.Spn != dbc::kNoSpn) spnNames.emplace(signal.Spn, signal.ShownName());
            }
        }
    }
    FaultTimeline& faults = pass.Faults();
    json.Key("faults").Open('[');
    for (const auto& code : faults.Codes()) {
        const bool lamp = code->Spn == FaultTimeline::kLampSpn;
        json.Open('{');
        json.Key("iface").String(faults.BusName(*code));
        json.Key("sa").Number(std::uint64_t{code->Sa});
        json.Key("message").String(j1939::DiagnosticMessageName(code->Pgn));
        if (lamp) {
            json.Key("lamp").String(FaultTimeline::kLampNames[code->Fmi & 3]);
        } else {
            json.Key("spn").Number(std::uint64_t{code->Spn});
            json.Key("fmi").Number(std::uint64_t{code->Fmi});
            json.Key("fmi_text").String(j1939::FmiText(code->Fmi));
            json.Key("oc").Number(std::uint64_t{code->Oc});
            const auto name = spnNames.find(static_cast<std::int32_t>(code->Spn));
            json.Key("name").StringOrNull(name != spnNames.end() ? name->second : "");
        }
        WriteRuns(json, code->Active);
        json.Close('}');
    }
    json.Close(']');
    json.Key("faults_dropped").Number(faults.Dropped());
}

}  // namespace varnock::cli::report
