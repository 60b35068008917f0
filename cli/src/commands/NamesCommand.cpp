#include <unistd.h>

#include <string>
#include <vector>

#include "analysis/NameSearch.h"
#include "commands/Commands.h"
#include "output/Records.h"
#include "text/OutputBuffer.h"

namespace varnock::cli {

namespace {

class NamesCommand final : public Command {
public:
    explicit NamesCommand(CLI::App& app)
        : Command(app, "names",
                  "List the PGNs that have a name or an acronym (DM1, EEC1, TP.CM...), or those "
                  "whose name or acronym contains TEXT (ignoring case; a hyphen also matches the "
                  "en and em dashes of the names); exit with status 1 when none does") {
        Subcommand()
            .add_option("TEXT", text_, "Text to look for in the names and acronyms")
            ->type_name("");
        AddStyleFlags(Subcommand(), style_);
    }

    int Run() override {
        const std::vector<NameRow> rows = FindNames(text_);
        const NameColumns columns = FitNameColumns(rows);
        OutputBuffer out(STDOUT_FILENO);
        WriteNameHeader(out, style_.Style());
        for (const NameRow& row : rows) WriteNameRecord(out, style_.Style(), row, columns);
        out.Flush();
        return rows.empty() ? kExitDataProblem : kExitSuccess;
    }

private:
    std::string text_;
    StyleFlags style_;
};

}  // namespace

std::unique_ptr<Command> AddNamesCommand(CLI::App& app) {
    return std::make_unique<NamesCommand>(app);
}

}  // namespace varnock::cli
