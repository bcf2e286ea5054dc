// The command line's options: what a run is asked to do, read from its arguments.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "model/version.h"
#include "output/result_lists.h"

namespace kelpmoor::cli {

inline constexpr const char* kVersionText = "kelpmoor-cli " KELPMOOR_VERSION;

// A harvest after a QR login, or one of the archive commands that need no login.
enum class CliCommand { harvest, archive_list, archive_export, archive_stats, archive_search };

struct CliOptions {
    CliCommand command = CliCommand::harvest;
    bool help = false;
    bool version = false;
    bool quiet = false;
    bool demo = false;
    bool pictures = false;  // keep every picture of the account and write the offline pages
    bool new_only = false;  // read the feed only until it meets what the archive holds
    std::size_t demo_items = 300;
    std::optional<std::string> out_dir;
    std::vector<ExportFormat> formats{ExportFormat::json, ExportFormat::markdown,
                                      ExportFormat::xlsx, ExportFormat::html};
    std::chrono::milliseconds poll_interval{2000};
    std::chrono::seconds login_timeout{300};
    std::optional<std::string> account;  // the archive of this QQ number, among several
    std::vector<std::string> search_words;
};

struct ParsedOptions {
    std::optional<CliOptions> options;  // nothing when the arguments are not usable
    std::string error;                  // why not, for the user
};

ParsedOptions parse_cli_options(const std::vector<std::string>& arguments);

// The formats of a comma-separated list ("json,md,xlsx,html"), in the order first named;
// nothing when a name is unknown or the list is empty.
std::optional<std::vector<ExportFormat>> parse_formats(const std::string& list);

std::string usage_text();

}  // namespace kelpmoor::cli
