#pragma once

// What every subcommand that reads logs does around its own writer or table:
// reads the filter and the DBC files, makes the one output buffer and the
// input runner, and after the run flushes the output, says what was left
// out and picks the exit status. A subcommand passes in the part between:
// begin its writer, run the inputs through it, end it.

#include <unistd.h>

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "analysis/TransportAnomalies.h"
#include "commands/Commands.h"
#include "commands/DbcFiles.h"
#include "dbc/DbcCatalog.h"
#include "logs/Inputs.h"
#include "text/Messages.h"
#include "text/OutputBuffer.h"
#include "varnock/PgnNameTable.h"

namespace varnock::cli {

// Whether a subcommand reads DBC files: given with --dbc, or always.
enum class DbcUse { IfGiven, Always };

// What a subcommand's part of the run ends with.
struct RunEnd {
    int Status = kExitSuccess;
    // Messages for standard error after the output: what was left out.
    std::vector<std::string> Complaints;

    // Status 0 when every input read cleanly, else 1.
    static RunEnd Of(bool ok) { return {ok ? kExitSuccess : kExitDataProblem, {}}; }
    // Says what was left out; it makes the run's status 1 when `fails`.
    void LeftOut(std::string message, bool fails) {
        Complaints.push_back(std::move(message));
        if (fails && Status == kExitSuccess) Status = kExitDataProblem;
    }
    // Says how many transport anomalies there were, if any; the status stays.
    void Counted(const TransportAnomalies& anomalies) {
        if (std::string summary = anomalies.Summary(); !summary.empty()) {
            LeftOut(std::move(summary), false);
        }
    }
};

class LogRun {
public:
    explicit LogRun(const LogOptions& options)
        : options_(options), runner_(out_, ReadInputSettings(options)) {}
    LogRun(const LogRun&) = delete;
    LogRun& operator=(const LogRun&) = delete;

    const LogOptions& Options() const noexcept { return options_; }
    const FrameFilter& Filter() const noexcept { return filter_; }
    const dbc::Catalog& Catalog() const noexcept { return catalog_; }
    bool HasDbc() const noexcept { return hasDbc_; }
    const PgnNameTable& Names() {
        if (!namesFilled_) {
            names_.Fill();
            namesFilled_ = true;
        }
        return names_;
    }
    OutputBuffer& Out() noexcept { return out_; }
    InputRunner& Runner() noexcept { return runner_; }

    // Every input through `consumer`; false when one had a problem.
    template <class Consumer>
    bool Run(Consumer& consumer) {
        return runner_.Run(options_.Files, consumer);
    }

    // Reads the filter (status 2 when an option is bad) and, as `use` says,
    // the DBC files (status 1 when one cannot be read), then calls
    // `part(run)` for the run itself, flushes the output and says what the
    // part left out.
    template <class Part>
    static int Execute(const LogOptions& options, std::span<const std::string> dbcFiles, DbcUse use,
                       Part&& part) {
        LogRun run(options);
        if (!ReadFilter(options, run.filter_)) return kExitUsage;
        if (use == DbcUse::Always || !dbcFiles.empty()) {
            if (!ReadDbcFiles(dbcFiles, options.Strict, run.catalog_)) return kExitDataProblem;
            run.hasDbc_ = true;
        }
        const RunEnd end = part(run);
        run.out_.Flush();
        for (const std::string& complaint : end.Complaints) Complain(complaint);
        return end.Status;
    }

private:
    const LogOptions& options_;
    FrameFilter filter_;
    dbc::Catalog catalog_;
    bool hasDbc_ = false;
    PgnNameTable names_;
    bool namesFilled_ = false;
    OutputBuffer out_{STDOUT_FILENO};
    InputRunner runner_;
};

}  // namespace varnock::cli
