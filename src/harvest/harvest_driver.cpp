#include "harvest/harvest_driver.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <unordered_set>

#include "harvest/feed_decode.h"
#include "harvest/item_parser.h"
#include "model/cleaning.h"
#include "model/harvest_end.h"
#include "model/log.h"
#include "service/answer_excerpt.h"
#include "service/feed_requests.h"

namespace kelpmoor {
namespace {

enum class PageEnd { parsed, failed, login_rejected, superseded };

struct PageResult {
    PageEnd end = PageEnd::parsed;
    bool showed_items = false;  // the page's HTML named list items: progress is shown for it
    bool repaired = false;      // its body held bytes that are not UTF-8, read as U+FFFD
    HarvestedPage page;         // the items the page held, already in the store
    std::string error;
};

// What makes an item the same item again when a page repeats: its author, kind, texts and
// picture. Times are left out, as relative display times move with the clock.
std::uint64_t item_key(const Message& message) {
    std::string key;
    const auto add = [&key](std::string_view part) {
        key += part;
        key += '\x1f';
    };
    add(message.user ? message.user->uin : "");
    add(message.type.value_or(""));
    add(message.content.value_or(""));
    add(message.images.value_or(""));
    add(message.comment && message.comment->content ? *message.comment->content : "");
    return std::hash<std::string>{}(key);
}

// Requests one page (with its retries) and parses it into the store. The items handed back
// point into `html`, which holds the page's HTML.
PageResult harvest_page(const SessionStore& session, ContentStore& store, std::uint64_t generation,
                        const CancelToken& cancel, const CancelToken& requests, std::int64_t index,
                        const HarvestOptions& options, FeedPacing& pacing,
                        std::unordered_set<std::uint64_t>& seen, std::string& html) {
    PageResult result;
    result.page.index = index;
    result.page.offset = index * options.page_size;
    const CheckedFeedPage page =
        fetch_checked_feed_page(session, result.page.offset, options.page_size, BodyReading::utf8,
                                options.retry_pauses, requests, pacing);
    if (page.verdict == FeedVerdict::login_rejected) {
        result.end = PageEnd::login_rejected;
        return result;
    }
    if (page.verdict != FeedVerdict::good) {
        result.end = PageEnd::failed;
        result.error = "第 " + std::to_string(index) + " 页获取失败：" + page.error;
        return result;
    }
    if (page.repaired) {
        result.repaired = true;
        log("第 " + std::to_string(index) + " 页的回应含有无效的 UTF-8 字节，已用替换字符读取");
    }
    html = process_old_html(page.text);
    if (is_debug()) log(answer_excerpt(html), "DEBUG");
    if (html.find("li") == std::string::npos) return result;
    result.showed_items = true;
    try {
        // Display times that no form read, counted for the end of the harvest.
        const std::size_t unreadable = parse_feed_page(html, [&](const FeedItem& item) {
            if (cancel.cancelled() || !store.append_item(generation, item.message, item.author)) {
                result.end = PageEnd::superseded;
                return false;
            }
            result.page.items.push_back(
                {item.message, item.author, item.markup, item.display_time});
            if (seen.insert(item_key(*item.message)).second) ++result.page.fresh;
            return true;
        });
        if (unreadable > 0) {
            store.update_for(generation,
                             [&](ContentData& data) { data.unreadable_times += unreadable; });
        }
    } catch (const std::exception& error) {
        result.end = PageEnd::failed;
        result.error = "第 " + std::to_string(index) + " 页解析失败：" + error.what();
    }
    return result;
}

// Requests pages from index 0 on. The probe's count sizes the loop, the feed ends it: a last
// planned page that still held a full page leads on to the next page; runs of pages without
// new items or of failed pages end it early, and so does a page event that asks to stop, or a
// stop (the page it cuts off is left out). The outcome's kind is `cancelled` when the harvest was
// superseded.
HarvestOutcome run_page_loop(const SessionStore& session, ContentStore& store,
                             HarvestObserver& observer, const CancelToken& cancel,
                             const CancelToken& stop, const HarvestOptions& options,
                             std::uint64_t generation, const CountProbeResult& probe,
                             FeedPacing& pacing) {
    const CancelToken requests = CancelToken::any_of(cancel, stop);
    const std::int64_t last = last_page_index(probe.count, options.page_size);
    const std::int64_t total = shown_page_total(probe.count, options.page_size);
    std::unordered_set<std::uint64_t> seen;
    HarvestOutcome outcome;
    const auto stopped = [&outcome] {
        outcome.stopped_on_request = true;
        return outcome;
    };
    int fruitless_run = 0;
    int failure_run = 0;
    bool feed_goes_on = true;  // the page before held a full page or failed
    std::string html;
    for (std::int64_t i = 0; i <= last || feed_goes_on; ++i) {
        if (cancel.cancelled() || store.generation() != generation)
            return HarvestOutcome::cancelled;
        if (stop.cancelled()) return stopped();
        const PageResult page = harvest_page(session, store, generation, cancel, requests, i,
                                             options, pacing, seen, html);
        if (page.end == PageEnd::superseded || cancel.cancelled()) {
            return HarvestOutcome::cancelled;
        }
        if (page.end == PageEnd::login_rejected) {
            outcome.session_expired = true;
            return outcome;
        }
        if (page.end == PageEnd::failed) {
            if (stop.cancelled()) return stopped();
            // Past the end the probe found nothing is known to be missing: the failed page only
            // checked for items that came later, so the paging ends normally.
            if (i > last && !probe.failed) {
                log("检查后续内容失败（" + page.error + "），获取到此结束", "WARNING");
                return outcome;
            }
            ++outcome.failed_pages;
            print_trace(std::runtime_error(page.error));
            log("处理消息时发生错误: " + page.error, "ERROR");
            fruitless_run = 0;
            feed_goes_on = true;
            if (++failure_run >= options.failed_pages_to_stop) {
                log("连续 " + std::to_string(failure_run) + " 页获取失败，停止获取", "ERROR");
                if (i < last) {
                    outcome.stopped_short = true;
                    outcome.unrequested_pages = probe.failed ? 0 : last - i;
                }
                return outcome;
            }
            continue;
        }
        failure_run = 0;
        outcome.items += page.page.items.size();
        if (page.repaired) ++outcome.repaired_pages;
        if (page.showed_items) {
            const double fraction =
                last == 0 ? 1.0 : std::min(1.0, static_cast<double>(i) / static_cast<double>(last));
            observer.progress(fraction, i, total, outcome.items);
            log(progress_line(fraction, i, total));
        }
        if (observer.page_harvested(page.page) == Paging::stop) {
            outcome.stopped_by_caller = true;
            return outcome;
        }
        if (stop.cancelled()) return stopped();
        feed_goes_on = page.page.items.size() >= static_cast<std::size_t>(options.page_size);
        fruitless_run = page.page.fresh > 0 ? 0 : fruitless_run + 1;
        if (fruitless_run >= options.fruitless_pages_to_stop) {
            if (i < last || feed_goes_on) {
                log("连续 " + std::to_string(fruitless_run) + " 页没有新的内容，获取结束");
            }
            return outcome;
        }
    }
    return outcome;
}

// The harvest up to its end event: the probe, the pages, the end's log lines and the cleaning.
HarvestOutcome run_harvest(const SessionStore& session, ContentStore& store,
                           HarvestObserver& observer, const CancelToken& cancel,
                           const HarvestOptions& options, const CancelToken& stop) {
    const std::uint64_t generation = store.generation();
    const auto superseded = [&] { return cancel.cancelled() || store.generation() != generation; };
    try {
        observer.progress_text("获取空间消息数量中...");
        FeedPacing pacing(options.throttle);
        const CountProbeResult probe = get_message_count_ex(
            session, CancelToken::any_of(cancel, stop), options.retry_pauses, &pacing);
        if (superseded()) return HarvestOutcome::cancelled;

        const UserPtr login_user = store.now_login_user();
        if (!login_user) throw std::runtime_error("没有登录用户");
        // A probe cut off by a stop counted nothing worth keeping.
        if (!stop.cancelled()) {
            observer.store_message_count(login_user->uin + "_message_count", probe.count);
        }

        HarvestOutcome outcome;
        outcome.session_expired = probe.login_rejected;
        if (!probe.login_rejected) {
            observer.progress_text("获取空间消息列表中...");
            outcome = run_page_loop(session, store, observer, cancel, stop, options, generation,
                                    probe, pacing);
            if (outcome == HarvestOutcome::cancelled || superseded()) {
                return HarvestOutcome::cancelled;
            }
        }

        outcome.throttled_answers = pacing.throttled_answers();
        outcome.throttle_wait = pacing.waited();
        if (!store.set_harvest_end(generation, outcome)) return HarvestOutcome::cancelled;
        if (outcome.throttled_answers > 0) {
            log(throttling_text(outcome.throttled_answers, outcome.throttle_wait));
        }
        if (outcome.repaired_pages > 0) {
            log(std::to_string(outcome.repaired_pages) +
                    " 页的回应含有无效的 UTF-8 字节，已用替换字符（U+FFFD）修复并保留其内容",
                "WARNING");
        }
        if (const std::size_t k = store.unreadable_times()) {
            log(std::to_string(k) + " 条内容的时间无法识别，已按获取时间排序", "ERROR");
        }
        if (outcome.incomplete()) {
            log(harvest_warning(outcome), "ERROR");
        } else {
            log("获取成功！", "SUCCESS");
        }
        clean_content(store);
        if (superseded()) return HarvestOutcome::cancelled;
        return outcome;
    } catch (const std::exception& e) {
        print_trace(e);
        log(std::string("获取消息时发生错误: ") + e.what(), "ERROR");
        return HarvestOutcome::failed;
    }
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
                                     const HarvestOptions& options, const CancelToken& stop) {
    observer.harvest_started(options.mode);
    const HarvestOutcome outcome = run_harvest(session, store, observer, cancel, options, stop);
    observer.harvest_ended(outcome);
    return outcome;
}

}  // namespace kelpmoor
