#include "cli/harvest_view.h"

namespace kelpmoor::cli {

void HarvestView::progress_text(const std::string& text) {
    console_.progress_text(text);
}

void HarvestView::progress(double fraction, std::int64_t page, std::int64_t total_pages,
                           std::size_t items_so_far) {
    console_.progress(fraction, page, total_pages, items_so_far);
}

void HarvestView::clear_page() {
    console_.end_progress();
}

void HarvestView::nickname_known(const std::string& nickname) {
    console_.info("登录用户：" + terminal_name(nickname));
}

}  // namespace kelpmoor::cli
