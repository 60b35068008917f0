#pragma once

// The subcommands of varnock-cli. Each adds itself to the program's parser;
// after parsing, the one the user named runs and gives the exit status.

#include <CLI/CLI.hpp>

#include <memory>
#include <string>
#include <vector>

#include "analysis/Filter.h"
#include "logs/Inputs.h"
#include "output/Records.h"

namespace varnock::cli {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitDataProblem = 1;  // bad input data, unreadable files, nothing found
inline constexpr int kExitUsage = 2;        // bad options or arguments

class Command {
public:
    virtual ~Command() = default;

    bool Selected() const { return subcommand_->parsed(); }
    virtual int Run() = 0;

protected:
    Command(CLI::App& app, const std::string& name, const std::string& description)
        : subcommand_(app.add_subcommand(name, description)) {}

    CLI::App& Subcommand() const { return *subcommand_; }

private:
    CLI::App* subcommand_;
};

std::unique_ptr<Command> AddIdCommand(CLI::App& app);
std::unique_ptr<Command> AddPgnCommand(CLI::App& app);
std::unique_ptr<Command> AddComposeCommand(CLI::App& app);
std::unique_ptr<Command> AddNamesCommand(CLI::App& app);
std::unique_ptr<Command> AddLogCommand(CLI::App& app);
std::unique_ptr<Command> AddSummaryCommand(CLI::App& app);
std::unique_ptr<Command> AddMessagesCommand(CLI::App& app);
std::unique_ptr<Command> AddDtcsCommand(CLI::App& app);
std::unique_ptr<Command> AddNodesCommand(CLI::App& app);
std::unique_ptr<Command> AddSignalsCommand(CLI::App& app);
std::unique_ptr<Command> AddDbcCommand(CLI::App& app);
// `arguments`: the program's, after its name, for the page to show.
std::unique_ptr<Command> AddReportCommand(CLI::App& app, std::vector<std::string> arguments);

// --json and --csv, which exclude each other.
struct StyleFlags {
    bool Json = false;
    bool Csv = false;
    OutputStyle Style() const noexcept {
        return Json ? OutputStyle::Json : Csv ? OutputStyle::Csv : OutputStyle::Text;
    }
};
void AddStyleFlags(CLI::App& subcommand, StyleFlags& flags);

// What `log` and `summary` share: the inputs, the filters, --strict and
// --no-progress.
struct LogOptions {
    std::vector<std::string> Files;
    std::vector<std::string> Pgns;
    std::vector<std::string> Sources;
    std::vector<std::string> Destinations;
    bool Strict = false;
    bool NoProgress = false;
};
void AddLogOptions(CLI::App& subcommand, LogOptions& options);

// The filter the options ask for; false when a value is out of range or a
// PDU1 --pgn has a non-zero low byte, which was reported.
bool ReadFilter(const LogOptions& options, FrameFilter& filter);

InputSettings ReadInputSettings(const LogOptions& options);

}  // namespace varnock::cli
