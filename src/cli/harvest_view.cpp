/*
 * Forwards the session's events to the console and keeps two facts between calls: the last status
 * shown, and whether a result directory was found.
 */
#include "cli/harvest_view.h"

namespace kelpmoor::cli {

void HarvestView::status_changed(const std::string& text) {
    // status_ starts empty, so an empty first status prints nothing.
    if (text == status_) return;
    status_ = text;
    console_.info(text);
}

std::optional<std::string> HarvestView::show_login_content() {
    // An empty path is returned as an error text, and dir_ready_ then stays false.
    const std::string save_path = store_.save_path();
    if (save_path.empty()) return "没有可用的结果目录";
    dir_ready_ = true;
    console_.info("结果目录：" + save_path);
    return std::nullopt;
}

void HarvestView::nickname_known(const std::string& nickname) {
    console_.info("登录用户：" + terminal_name(nickname));
}

void HarvestView::progress_text(const std::string& text) {
    console_.progress_text(text);
}

void HarvestView::progress(double fraction, std::int64_t page, std::int64_t total_pages,
                           std::size_t items_so_far) {
    console_.progress(fraction, page, total_pages, items_so_far);
}

void HarvestView::harvest_ended(const HarvestOutcome&) {
    console_.end_progress();
}

}  // namespace kelpmoor::cli
