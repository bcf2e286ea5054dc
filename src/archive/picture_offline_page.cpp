/*
 * Writes HTML pages whose picture links point into the pictures folder next to them.
 * offline_picture_addresses supplies the function that rewrites each link, export_offline_page
 * passes it to the HTML export, and write_offline_pages repeats that for each message list.
 */
#include "archive/picture_offline_page.h"

#include <utility>
#include <variant>

namespace kelpmoor {

PictureAddressMap offline_picture_addresses(PictureIndex& index, const std::string& save_path) {
    // The index is captured by reference and must outlive the returned function; the folder is
    // copied in.
    return [&index, folder = pictures_dir(save_path)](std::string address) {
        const auto file = local_picture(index, folder, address);
        if (!file) return address;
        // Cuts the folder and its slash off the path to leave a relative link: with "out" as save
        // path, "out/pictures/ab.jpg" becomes "pictures/ab.jpg".
        return std::string(kPicturesFolderName) + "/" + file->substr(folder.size() + 1);
    };
}

std::optional<std::string> export_offline_page(const ExportList& data, std::string_view title,
                                               std::string_view uin, const std::string& save_path,
                                               PictureIndex& index) {
    return export_html_mapped(data, title, uin, save_path,
                              offline_picture_addresses(index, save_path), kOfflinePageExtension);
}

ExportReport write_offline_pages(const ContentData& data, PictureIndex& index,
                                 const CancelToken& cancel) {
    ExportReport report;
    const std::string uin = data.now_login_user ? data.now_login_user->uin : "";
    for (const ResultList& list : result_lists(data)) {
        // Tested before the cancel, so a cancel with no message lists left is not reported as
        // having cut anything short.
        if (!std::holds_alternative<std::vector<MessagePtr>>(list.data)) continue;
        if (cancel.cancelled()) {
            report.cancelled = true;
            break;
        }
        if (auto path = export_offline_page(list.data, list.title, uin, data.save_path, index)) {
            report.written.push_back(std::move(*path));
        } else {
            // A failed export returns no path, so the one it would have had is rebuilt for the
            // report.
            report.failed.push_back(
                export_path(data.save_path, uin, list.title, kOfflinePageExtension));
        }
    }
    return report;
}

}  // namespace kelpmoor
