#pragma once

// What the page carries besides its data, embedded at build time: uPlot's
// script, style and licence from the npm package that cli/web/package.json
// pins (never kept in the repository), and the page's own script and style
// (report/page.js, report/page.css). The build also works out the SHA-256 of
// each script and style for the page's Content-Security-Policy, which lets
// only these run. cli/CMakeLists.txt makes the definitions.

#include <string_view>

namespace varnock::cli::report::assets {

extern const std::string_view kUplotScript;
extern const std::string_view kUplotStyle;
extern const std::string_view kUplotLicense;
extern const std::string_view kUplotVersion;
extern const std::string_view kPageScript;
extern const std::string_view kPageStyle;
// 'sha256-...' of each, for script-src and style-src.
extern const std::string_view kScriptHashes;
extern const std::string_view kStyleHashes;

}  // namespace varnock::cli::report::assets
