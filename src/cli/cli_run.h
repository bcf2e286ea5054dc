// One whole command-line run: log in, harvest, write the lists, print the summary.
#pragma once

#include "cli/cli_options.h"

namespace kelpmoor::cli {

// The exit status of the run (exit_codes.h).
int run_cli(const CliOptions& options);

}  // namespace kelpmoor::cli
