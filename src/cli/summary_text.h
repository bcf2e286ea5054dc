// The summary dashboard as text: the counts, the earliest own post, the ranking, the quote and
// where the result files are.
#pragma once

#include <string>

#include "model/summary.h"
#include "output/result_lists.h"
#include "service/side_services.h"

namespace kelpmoor::cli {

struct SummaryContext {
    UserPtr login_user;  // may be missing
    Quote quote;
    std::string save_path;
    ExportReport exports;
    std::string harvest_warning;       // why the harvest is incomplete; empty when it is not
    std::size_t unreadable_times = 0;  // display times of the harvest that no form read
    std::string throttling;  // how often the service asked to slow down; empty when it never did
};

// Lines with the window's texts ("你发布了 12 条说说", "1. @name 交互3次"), ending with a line
// feed; text from the feed is made safe for a terminal.
std::string summary_text(const Summary& summary, const SummaryContext& context);

}  // namespace kelpmoor::cli
