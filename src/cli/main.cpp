// kelpmoor-cli: the whole harvest of a QZone account from a terminal.
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "cli/cli_run.h"
#include "cli/exit_codes.h"

int main(int argc, char** argv) {
    using namespace kelpmoor::cli;
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const ParsedOptions parsed = parse_cli_options(arguments);
    if (!parsed.options) {
        std::cerr << "kelpmoor-cli: " << parsed.error << "\n"
                  << "使用 kelpmoor-cli --help 查看用法。\n";
        return kExitUsage;
    }
    if (parsed.options->help) {
        std::cout << usage_text();
        return kExitDone;
    }
    if (parsed.options->version) {
        std::cout << kVersionText << "\n";
        return kExitDone;
    }
    return run_cli(*parsed.options);
}
