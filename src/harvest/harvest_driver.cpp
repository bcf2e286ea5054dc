#include "harvest/harvest_driver.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "harvest/feed_decode.h"
#include "harvest/item_parser.h"
#include "model/cleaning.h"
#include "model/log.h"
#include "model/utf8.h"
#include "service/answer_excerpt.h"
#include "service/feed_requests.h"

namespace kelpmoor {
namespace {

struct PageResult {
    bool parsed = false;       // the page reached the item parser (progress is shown for it)
    std::size_t appended = 0;  // items it added to the store
};

// Parses one page into the store; throws on a page failure.
PageResult harvest_page(const SessionStore& session, ContentStore& store, std::uint64_t generation,
                        const CancelToken& cancel, std::int64_t index, std::int64_t page_size,
                        bool& stale) {
    const auto response = get_message(session, index * page_size, page_size, cancel);
    if (!response) throw std::runtime_error("第 " + std::to_string(index) + " 页请求失败");
    const std::string& body = response->body;
    if (body.empty()) return {};
    if (!is_valid_utf8(body))
        throw std::runtime_error("第 " + std::to_string(index) + " 页不是有效的 UTF-8 文本");
    const std::string html = process_old_html(body);
    if (is_debug()) log(answer_excerpt(html), "DEBUG");
    if (html.find("li") == std::string::npos) return {};
    std::size_t appended = 0;
    std::size_t unreadable = 0;  // display times that no form read
    unreadable = parse_feed_items(html, [&](const MessagePtr& message, const UserPtr& author) {
        if (cancel.cancelled()) return false;
        if (!store.append_item(generation, message, author)) {
            stale = true;
            return false;
        }
        ++appended;
        return true;
    });
    if (unreadable > 0) {
        store.update_for(generation,
                         [&](ContentData& data) { data.unreadable_times += unreadable; });
    }
    return {true, appended};
}

}  // namespace

std::string progress_line(double fraction, std::int64_t page, std::int64_t total_pages) {
    char percent[64];
    // printf rounds an exact binary tie to even, so 6.25 shows as 6.2.
    std::snprintf(percent, sizeof percent, "%.1f", fraction * 100);
    return std::string("当前进度：") + percent + "%  第 " + std::to_string(page) + " 页/共 " +
           std::to_string(total_pages) + " 页";
}

std::int64_t last_page_index(std::int64_t count, std::int64_t page_size) {
    return count / page_size;  // truncates toward zero, so any count below the page size gives 0
}

std::int64_t shown_page_total(std::int64_t count, std::int64_t page_size) {
    // The default rounding mode rounds a half to even: 250 gives 2, 350 gives 4.
    return static_cast<std::int64_t>(
        std::nearbyint(static_cast<double>(count) / static_cast<double>(page_size)));
}

HarvestOutcome create_card_list_view(const SessionStore& session, ContentStore& store,
                                     HarvestObserver& observer, const CancelToken& cancel,
                                     const HarvestOptions& options) {
    const std::uint64_t generation = store.generation();
    const auto superseded = [&] { return cancel.cancelled() || store.generation() != generation; };
    try {
        observer.progress_text("获取空间消息数量中...");
        const CountProbeResult probe = get_message_count_ex(session, cancel);
        if (superseded()) return HarvestOutcome::cancelled;

        const UserPtr login_user = store.now_login_user();
        if (!login_user) throw std::runtime_error("没有登录用户");
        observer.store_message_count(login_user->uin + "_message_count", probe.count);
        observer.progress_text("获取空间消息列表中...");

        const std::int64_t last = last_page_index(probe.count, options.page_size);
        const std::int64_t total = shown_page_total(probe.count, options.page_size);
        std::size_t items = 0;
        int fruitless_run = 0;
        for (std::int64_t i = 0; i <= last; ++i) {
            if (superseded()) return HarvestOutcome::cancelled;
            bool stale = false;
            PageResult page;
            try {
                page =
                    harvest_page(session, store, generation, cancel, i, options.page_size, stale);
            } catch (const std::exception& e) {
                print_trace(e);
                log(std::string("处理消息时发生错误: ") + e.what(), "ERROR");
            }
            if (stale || superseded()) return HarvestOutcome::cancelled;
            items += page.appended;
            if (page.parsed) {
                const double fraction =
                    last == 0 ? 1.0 : static_cast<double>(i) / static_cast<double>(last);
                observer.progress(fraction, i, total, items);
                log(progress_line(fraction, i, total));
            }
            fruitless_run = page.appended > 0 ? 0 : fruitless_run + 1;
            if (probe.failed && fruitless_run >= options.empty_pages_before_stop) {
                log("数量探测失败，且连续 " + std::to_string(fruitless_run) +
                    " 页没有获取到内容，提前结束获取");
                break;
            }
        }

        if (superseded()) return HarvestOutcome::cancelled;
        observer.clear_page();
        if (const std::size_t k = store.snapshot().unreadable_times) {
            log(std::to_string(k) + " 条内容的时间无法识别，已按获取时间排序", "ERROR");
        }
        log("获取成功！", "SUCCESS");
        clean_content(store);
        if (superseded()) return HarvestOutcome::cancelled;
        observer.unlock_tabs();
        observer.show_dashboard();
        return HarvestOutcome::completed;
    } catch (const std::exception& e) {
        print_trace(e);
        log(std::string("获取消息时发生错误: ") + e.what(), "ERROR");
        return HarvestOutcome::failed;
    }
}

}  // namespace kelpmoor
