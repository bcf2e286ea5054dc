// The command line's archive commands: list the backups of a result directory, and show, export
// or search one of them, all without logging in.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "archive/search_text.h"
#include "cli/cli_options.h"

namespace kelpmoor::cli {

// The exit status of the command (exit_codes.h).
int run_archive_command(const CliOptions& options);

// `text` made safe for a terminal with each range marked: bold yellow when `colour`, else in
// 【】.
std::string marked_text(std::string_view text, const std::vector<TextRange>& marks, bool colour);

}  // namespace kelpmoor::cli
