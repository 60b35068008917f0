// varnock-cli: J1939 identifiers, PGN names and CAN logs from the command line.

#include <unistd.h>

#include <cstring>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "commands/Commands.h"
#include "platform/Platform.h"
#include "text/Escape.h"
#include "text/Messages.h"
#include "text/OutputBuffer.h"
#include "varnock/Version.h"

namespace {

using namespace varnock::cli;

// CLI11's message as one line, with a pointer to the help of the subcommand
// it is about.
int ReportParseError(const CLI::App& app, const CLI::ParseError& error, int argc, char** argv) {
    std::string message = error.what();
    for (char& c : message) {
        if (c == '\n') c = ' ';
    }
    std::string help = std::string(kProgramName) + " --help";
    const std::vector<CLI::App*> named = app.get_subcommands();
    if (!named.empty()) {
        help = fmt::format("{} {} --help", kProgramName, named.front()->get_name());
    } else if (argc > 1 && argv[1][0] != '-') {
        std::vector<std::string> known;
        for (const CLI::App* sub : app.get_subcommands({})) known.push_back(sub->get_name());
        message = fmt::format("unknown subcommand '{}' (the subcommands are {})",
                              Printable(argv[1]), fmt::join(known, ", "));
    }
    Complain(fmt::format("{}; see '{}'", message, help));
    return kExitUsage;
}

// What `run` returns, or the exit status of a failed output: 0 for a closed
// pipe, 1 with a message for any other failed write, or when memory ran out.
template <typename Run>
int ReportingOutputErrors(Run run) {
    try {
        return run();
    } catch (const OutputClosed&) {
        return kExitSuccess;
    } catch (const OutputFailed& failure) {
        Complain(fmt::format("standard output: {}", std::strerror(failure.error)));
        return kExitDataProblem;
    } catch (const std::bad_alloc&) {
        Complain("out of memory");
        return kExitDataProblem;
    }
}

}  // namespace

int main(int argc, char** argv) {
    // A closed output pipe shows as EPIPE from a write, which ends the program
    // quietly. On Windows the arguments come in UTF-8 from the UTF-16 command line.
    varnock::cli::platform::ProgramStart start(argc, argv);
    argc = start.Argc();
    argv = start.Argv();

    CLI::App app{
        "J1939 identifiers, PGN names and CAN logs from the command line.\n"
        "CAN identifiers are hexadecimal; PGNs, priorities and addresses are decimal, or "
        "hexadecimal with 0x."};
    app.name(std::string(kProgramName));
    app.set_version_flag("--version", fmt::format("{} {}", kProgramName, varnock::kVersion));
    app.require_subcommand(1);
    // Options start with "-" on Windows too: a path such as /logs/bus.log is
    // no option there either.
    app.allow_windows_style_options(false);
    app.footer(
        "Exit status: 0 success; 1 bad input data, unreadable files or nothing found; "
        "2 usage errors.");

    std::vector<std::unique_ptr<Command>> commands;
    commands.push_back(AddIdCommand(app));
    commands.push_back(AddPgnCommand(app));
    commands.push_back(AddComposeCommand(app));
    commands.push_back(AddNamesCommand(app));
    commands.push_back(AddLogCommand(app));
    commands.push_back(AddSummaryCommand(app));
    commands.push_back(AddMessagesCommand(app));
    commands.push_back(AddDtcsCommand(app));
    commands.push_back(AddNodesCommand(app));
    commands.push_back(AddSignalsCommand(app));
    commands.push_back(AddDbcCommand(app));
    commands.push_back(AddReportCommand(app, std::vector<std::string>(argv + 1, argv + argc)));

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        if (error.get_exit_code() != 0) return ReportParseError(app, error, argc, argv);
        // --help and --version: CLI11's text, written and checked as every output is.
        std::ostringstream text;
        app.exit(error, text, text);
        return ReportingOutputErrors([&] {
            OutputBuffer out(STDOUT_FILENO);
            out.Append(text.str());
            out.Flush();
            return kExitSuccess;
        });
    }

    return ReportingOutputErrors([&] {
        for (const auto& command : commands) {
            if (command->Selected()) return command->Run();
        }
        return kExitUsage;
    });
}
