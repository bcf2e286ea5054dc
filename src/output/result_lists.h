// The five lists of a harvest under their tab titles, the export formats a list can be written in,
// and the writing of every list in chosen formats, shared by the window's menus and the command
// line.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/cancel_token.h"
#include "model/content_store.h"
#include "output/exports.h"

namespace kelpmoor {

enum class ExportFormat { json, markdown, xlsx, html };

struct ExportFormatInfo {
    ExportFormat format;
    const char* menu_text;  // the item of a list's export menu
    const char* extension;  // of the file written
};

// In the order of a list's export menu: "导出为JSON", "导出为Excel", "导出为Markdown",
// "导出为HTML".
std::span<const ExportFormatInfo> export_formats();
const ExportFormatInfo& export_format_info(ExportFormat format);

// Only lists of messages become an HTML page; a list view offers it when its first record is a
// message.
bool format_takes(ExportFormat format, const ExportList& data);

// Writes `data` in `format` (see exports.h); the path written, or nothing after reporting why not.
std::optional<std::string> export_list(ExportFormat format, const ExportList& data,
                                       std::string_view title, std::string_view uin,
                                       std::string_view save_path);

// The lists' titles, shown on their tabs and above them, and part of their file names.
namespace list_title {
inline constexpr const char* user_says = "说说列表";
inline constexpr const char* leaves = "留言列表";
inline constexpr const char* friends = "好友列表";
inline constexpr const char* forward = "转发列表";
inline constexpr const char* other = "其他列表";
}  // namespace list_title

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

}  // namespace kelpmoor
