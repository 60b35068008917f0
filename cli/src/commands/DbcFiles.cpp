#include "commands/DbcFiles.h"

#include <algorithm>

#include <fmt/format.h>

#include "dbc/DbcReader.h"
#include "text/Escape.h"
#include "text/Messages.h"

namespace varnock::cli {

namespace {

constexpr std::size_t kShown = 8;  // warnings of a file shown without --strict

}  // namespace

bool ReadDbcFiles(std::span<const std::string> paths, bool strict, dbc::Catalog& catalog) {
    for (const std::string& path : paths) {
        dbc::DbcResult result = dbc::ReadDbcFile(path);
        if (!result.Db) {
            Complain(result.Error);
            return false;
        }
        // A file's first warnings, so that a big file's many do not bury
        // the rest; all of them with --strict.
        const std::vector<dbc::Note>& warnings = result.Db->Warnings;
        const std::size_t shown = strict ? warnings.size() : std::min(warnings.size(), kShown);
        for (std::size_t i = 0; i < shown; ++i) {
            Complain(fmt::format("{}:{}: {}", Printable(path), warnings[i].Line, warnings[i].Text));
        }
        const std::size_t more = warnings.size() - shown + result.Db->WarningsLeftOut;
        if (more > 0) {
            Complain(fmt::format("{}: {} more warnings{}", Printable(path), more,
                                 shown < warnings.size() ? " (--strict shows them)" : ""));
        }
        if (strict) {
            for (const dbc::Note& note : result.Db->Notes) {
                Complain(fmt::format("{}:{}: {}", Printable(path), note.Line, note.Text));
            }
            if (result.Db->NotesLeftOut > 0) {
                Complain(
                    fmt::format("{}: {} more notes", Printable(path), result.Db->NotesLeftOut));
            }
        }
        catalog.Add(std::move(result.Db));
    }
    catalog.Seal();
    return true;
}

}  // namespace varnock::cli
