#include "report/Page.h"

#include <string>
#include <string_view>

#include "report/Assets.h"
#include "report/PageParts.h"
#include "varnock/Version.h"

namespace varnock::cli::report {

namespace {

// Text in HTML, outside a tag or inside a quoted attribute.
void AppendHtml(OutputBuffer& out, std::string_view text) {
    for (const char c : text) {
        switch (c) {
            case '&': out.Append("&amp;"); break;
            case '<': out.Append("&lt;"); break;
            case '>': out.Append("&gt;"); break;
            case '"': out.Append("&quot;"); break;
            case '\'': out.Append("&#39;"); break;
            default: out.Put(c);
        }
    }
}

// JSON in a <script> element: a '<' (only ever inside a string) as \u003c,
// so that no text of the log ends the element.
void AppendScriptJson(OutputBuffer& out, std::string_view json) {
    std::size_t at = 0;
    while (at < json.size()) {
        const std::size_t lt = json.find('<', at);
        if (lt == std::string_view::npos) {
            out.Append(json.substr(at));
            return;
        }
        out.Append(json.substr(at, lt - at));
        out.Append("\\u003c");
        at = lt + 1;
    }
}

}  // namespace

void WritePage(OutputBuffer& out, ReportPass& pass, const PageSettings& settings,
               const PgnNameTable& names, const dbc::Catalog* catalog) {
    pass.End();
    const std::vector<const SummaryBuilder::Row*> rows = pass.Summary().Finish();

    std::string fixed;
    {
        OutputBuffer buffer(fixed);
        Json json(buffer);
        WriteOverview(json, pass, settings, catalog);
        WriteTables(json, pass, rows, names);
        buffer.Flush();
    }
    // The timelines, with buckets made wider until they fit.
    std::string timed;
    for (;;) {
        timed.clear();
        OutputBuffer buffer(timed);
        Json json(buffer);
        WriteTimelines(json, pass, catalog);
        WriteSignals(json, pass);
        buffer.Flush();
        const TimeGrid& grid = pass.Grid();
        if (timed.size() <= kMaxTimelineBytes || !grid.Started() || grid.High() == grid.Low() ||
            grid.Level() == TimeGrid::kLastLevel)
            break;
        pass.Coarsen();
    }

    out.Append(
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
        "script-src ");
    out.Append(assets::kScriptHashes);
    out.Append("; style-src ");
    out.Append(assets::kStyleHashes);
    out.Append(
        "; img-src data: blob:; base-uri 'none'; form-action 'none'\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<meta name=\"color-scheme\" content=\"light dark\">\n"
        "<meta name=\"generator\" content=\"varnock-cli ");
    AppendHtml(out, kVersion);
    out.Append("\">\n<title>");
    std::string title;
    for (const ReportPass::InputFacts& input : pass.Inputs()) {
        if (!title.empty()) title += ", ";
        title += input.Name == "-" ? "standard input" : input.Name;
    }
    AppendHtml(out, title.empty() ? "Varnock report" : title + " \xE2\x80\x94 Varnock report");
    out.Append("</title>\n<style>");
    out.Append(assets::kUplotStyle);
    out.Append("</style>\n<style>");
    out.Append(assets::kPageStyle);
    out.Append(
        "</style>\n</head>\n<body>\n<noscript><p>This report is drawn by its script: open it "
        "in a browser with JavaScript on.</p></noscript>\n<div id=\"report\"></div>\n"
        "<footer id=\"licences\">\n<h2>Licences</h2>\n<p>Made by varnock-cli ");
    AppendHtml(out, kVersion);
    out.Append(". The charts are drawn by uPlot ");
    out.Append(assets::kUplotVersion);
    out.Append(
        ", embedded in this page under the MIT licence:</p>\n<details><summary>uPlot "
        "licence</summary>\n<pre>");
    AppendHtml(out, assets::kUplotLicense);
    out.Append(
        "</pre>\n</details>\n</footer>\n<script type=\"application/json\" id=\"report-data\">{");
    AppendScriptJson(out, fixed);
    out.Put(',');
    AppendScriptJson(out, timed);
    out.Append("}</script>\n<script>");
    out.Append(assets::kUplotScript);
    out.Append("</script>\n<script>");
    out.Append(assets::kPageScript);
    out.Append("</script>\n</body>\n</html>\n");
}

}  // namespace varnock::cli::report
