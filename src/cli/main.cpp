// kelpmoor-cli: the whole harvest of a QZone account from a terminal, and its local backups.
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "cli/archive_commands.h"
#include "cli/cli_options.h"
#include "cli/cli_run.h"
#include "cli/exit_codes.h"
#include "model/log.h"

int main(int argc, char** argv) {
    using namespace kelpmoor::cli;
#ifdef SIGXFSZ
    // Past a file-size limit a write then fails with EFBIG, which an export reports, instead of
    // the signal ending the process with a partial file.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
#ifdef SIGPIPE
    // A reader that went away (a pipe into a pager or `tee` ended by the same Ctrl-C) makes a
    // write fail with EPIPE, which the run reports by its exit status, instead of killing it.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    kelpmoor::set_trace_stream(std::cerr);
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const ParsedOptions parsed = parse_cli_options(arguments);
    if (!parsed.options) {
        std::cerr << "kelpmoor-cli: " << parsed.error << "\n"
                  << "使用 kelpmoor-cli --help 查看用法。\n";
        return kExitUsage;
    }
    if (parsed.options->help) {
        std::cout << usage_text() << std::flush;
        return std::cout ? kExitDone : kExitOutputFailed;
    }
    if (parsed.options->version) {
        std::cout << kVersionText << "\n" << std::flush;
        return std::cout ? kExitDone : kExitOutputFailed;
    }
    if (parsed.options->command != CliCommand::harvest) {
        return run_archive_command(*parsed.options);
    }
    return run_cli(*parsed.options);
}
