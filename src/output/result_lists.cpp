/*
 * Maps each export format to its menu text, extension and writer, and runs the chosen formats over
 * all the lists of a harvest. write_result_lists takes the lists from result_lists and sends each
 * list and format pair through export_list, sorting the outcomes into written and failed paths.
 * Before each attempt it checks for a cancel and for a vanished result directory.
 */
#include "output/result_lists.h"

#include "output/export_file.h"
#include "output/result_dir.h"

namespace kelpmoor {
namespace {

// In menu order, which differs from the enum: xlsx is enumerator 2 but entry 1 here. Look entries
// up through export_format_info, not by indexing with the enumerator.
constexpr ExportFormatInfo kFormats[] = {
    {ExportFormat::json, "导出为JSON", "json"},
    {ExportFormat::xlsx, "导出为Excel", "xlsx"},
    {ExportFormat::markdown, "导出为Markdown", "md"},
    {ExportFormat::html, "导出为HTML", "html"},
};

}  // namespace

std::span<const ExportFormatInfo> export_formats() {
    return kFormats;
}

const ExportFormatInfo& export_format_info(ExportFormat format) {
    for (const ExportFormatInfo& info : kFormats) {
        if (info.format == format) return info;
    }
    // Reached only for a value outside the table; the reference returned must still be valid, so
    // the JSON entry stands in.
    return kFormats[0];
}

bool format_takes(ExportFormat format, const ExportList& data) {
    if (format != ExportFormat::html) return true;
    // get_if gives null when the variant holds another kind of list, so that case and an empty
    // list are both refused.
    const auto* messages = std::get_if<std::vector<MessagePtr>>(&data);
    return messages && !messages->empty();
}

std::optional<std::string> export_list(ExportFormat format, const ExportList& data,
                                       std::string_view title, std::string_view uin,
                                       std::string_view save_path) {
    switch (format) {
        case ExportFormat::json:
            return export_json(data, title, uin, save_path);
        case ExportFormat::markdown:
            return export_markdown(data, title, uin, save_path);
        case ExportFormat::xlsx:
            return export_excel(data, title, uin, save_path);
        case ExportFormat::html:
            return export_html(data, title, uin, save_path);
    }
    return std::nullopt;
}

std::vector<ResultList> result_lists(const ContentData& data) {
    return {
        {"说说列表", data.user_says}, {"留言列表", data.leaves}, {"好友列表", data.friends},
        {"转发列表", data.forward},   {"其他列表", data.other},
    };
}

ExportReport write_result_lists(const ContentData& data, const std::vector<ExportFormat>& formats,
                                const CancelToken& cancel) {
    ExportReport report;
    const std::string uin = data.now_login_user ? data.now_login_user->uin : std::string();
    bool dir_gone = false;  // removed during the run and not to be made again: no file is tried
    for (const ResultList& list : result_lists(data)) {
        const bool of_users = std::holds_alternative<std::vector<UserPtr>>(list.data);
        for (const ExportFormat format : formats) {
            // Skipped pairs appear in neither report list. With json and html chosen, an
            // uncancelled run reports nine paths: five JSON and four HTML.
            if (format == ExportFormat::html && of_users) continue;
            if (cancel.cancelled()) {
                report.cancelled = true;
                return report;
            }
            // Once restoring fails, dir_gone stays true, so the remaining files go straight to
            // `failed` and the error is not logged again for each one.
            if (!dir_gone && !data.save_path.empty())
                dir_gone = !restore_result_dir(data.save_path);
            const std::optional<std::string> written =
                dir_gone ? std::nullopt
                         : export_list(format, list.data, list.title, uin, data.save_path);
            if (written) {
                report.written.push_back(*written);
            } else {
                report.failed.push_back(export_path(data.save_path, uin, list.title,
                                                    export_format_info(format).extension));
            }
        }
    }
    return report;
}

}  // namespace kelpmoor
