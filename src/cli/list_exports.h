// The five result lists written in the chosen formats, as the window's export menus write them.
#pragma once

#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "model/cancel_token.h"
#include "model/content_store.h"
#include "output/exports.h"

namespace kelpmoor::cli {

struct ResultList {
    std::string title;  // the list's tab title, part of its file names
    ExportList data;
};

// "说说列表", "留言列表", "好友列表", "转发列表", "其他列表", in that order.
std::vector<ResultList> result_lists(const ContentData& data);

struct ExportReport {
    std::vector<std::string> written;  // paths of the files written
    std::vector<std::string> failed;   // paths that could not be written
    bool cancelled = false;            // files were left out after a cancel
};

// Writes every list in every format of `formats` into the data's save_path, the friends list
// never as HTML; a failed file does not stop the others, a cancel stops before the next file.
ExportReport write_result_lists(const ContentData& data, const std::vector<ExportFormat>& formats,
                                const CancelToken& cancel = {});

}  // namespace kelpmoor::cli
