#include <unistd.h>

#include "commands/Commands.h"
#include "commands/DbcFiles.h"
#include "output/DbcListing.h"
#include "text/OutputBuffer.h"

namespace varnock::cli {

namespace {

class DbcCommand final : public Command {
public:
    explicit DbcCommand(CLI::App& app)
        : Command(app, "dbc",
                  "Show what DBC files hold: one row per message (identifier, J1939 or not, "
                  "PGN, name, length, signals, sender), or per signal with --signals") {
        Subcommand()
            .add_option("FILE", files_,
                        "DBC files; a later file's message replaces an "
                        "earlier one's of the same PGN or identifier")
            ->required()
            ->type_name("");
        Subcommand().add_flag("--signals", signals_,
                              "One row per signal: layout, type, scaling, range, unit, SPN, "
                              "multiplexing, value descriptions and long name");
        Subcommand().add_flag("--strict", strict_,
                              "Also report what the files hold that is not read (sections "
                              "skipped, attributes of objects no BO_ or SG_ defines) as "
                              "FILE:LINE: note");
        AddStyleFlags(Subcommand(), style_);
    }

    int Run() override {
        dbc::Catalog catalog;
        if (!ReadDbcFiles(files_, strict_, catalog)) return kExitDataProblem;
        OutputBuffer out(STDOUT_FILENO);
        if (signals_) {
            WriteDbcSignals(out, style_.Style(), catalog);
        } else {
            WriteDbcMessages(out, style_.Style(), catalog);
        }
        out.Flush();
        return kExitSuccess;
    }

private:
    std::vector<std::string> files_;
    bool signals_ = false;
    bool strict_ = false;
    StyleFlags style_;
};

}  // namespace

std::unique_ptr<Command> AddDbcCommand(CLI::App& app) { return std::make_unique<DbcCommand>(app); }

}  // namespace varnock::cli
