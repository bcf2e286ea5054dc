/*
 * Walks the result lists and, inside each, the chosen formats, picking a writer for every pair and
 * sorting the resulting paths into written and failed. The writers share one signature, so a plain
 * function pointer is enough to choose between them.
 */
#include "cli/list_exports.h"

#include "output/export_file.h"

namespace kelpmoor::cli {
namespace {

using Writer = bool (*)(const ExportList&, std::string_view, std::string_view, std::string_view);

// The extension must match what the writer produces: the reported path is built from it,
// separately from the write call.
struct FormatWriter {
    Writer write;
    const char* extension;
};

FormatWriter writer_for(ExportFormat format) {
    switch (format) {
        case ExportFormat::json:
            return {&export_json, "json"};
        case ExportFormat::markdown:
            return {&export_markdown, "md"};
        case ExportFormat::xlsx:
            return {&export_excel, "xlsx"};
        case ExportFormat::html:
            return {&export_html, "html"};
    }
    // Reached only by a value outside the enumerators; it is written as JSON.
    return {&export_json, "json"};
}

}  // namespace

std::vector<ResultList> result_lists(const ContentData& data) {
    return {
        {"说说列表", data.user_says}, {"留言列表", data.leaves}, {"好友列表", data.friends},
        {"转发列表", data.forward},   {"其他列表", data.other},
    };
}

ExportReport write_result_lists(const ContentData& data, const std::vector<ExportFormat>& formats,
                                const CancelToken& cancel) {
    ExportReport report;
    // Empty when no user is logged in.
    const std::string uin = data.now_login_user ? data.now_login_user->uin : std::string();
    for (const ResultList& list : result_lists(data)) {
        const bool of_users = std::holds_alternative<std::vector<UserPtr>>(list.data);
        for (const ExportFormat format : formats) {
            // Skipped before the cancel check, so cancelled is set only when a file is really left
            // out. JSON plus HTML gives 5 * 2 - 1 = 9 files.
            if (format == ExportFormat::html && of_users) continue;
            if (cancel.cancelled()) {
                report.cancelled = true;
                return report;
            }
            const FormatWriter writer = writer_for(format);
            const std::string path = export_path(data.save_path, uin, list.title, writer.extension);
            const bool ok = writer.write(list.data, list.title, uin, data.save_path);
            (ok ? report.written : report.failed).push_back(path);
        }
    }
    return report;
}

}  // namespace kelpmoor::cli
