// Downloads a whole account's feed page by page into the content store, then cleans it.
#pragma once

#include <cstdint>
#include <string>

#include "model/cancel_token.h"
#include "model/content_store.h"
#include "service/feed_requests.h"
#include "service/session_store.h"

namespace kelpmoor {

// What a harvest shows while it runs. The window and the command line implement it; every call
// comes from the harvest's own thread.
class HarvestObserver {
  public:
    virtual ~HarvestObserver() = default;

    // The text beside the progress bar ("获取空间消息数量中...", "获取空间消息列表中...").
    virtual void progress_text(const std::string& text) = 0;
    // A page was parsed: `fraction` from 0 to 1, page index `page` of `total_pages` shown.
    virtual void progress(double fraction, std::int64_t page, std::int64_t total_pages,
                          std::size_t items_so_far) = 0;
    // Persists the probe's count under `key` in the client storage.
    virtual void store_message_count(const std::string& key, std::int64_t count) = 0;
    // End steps, in this order: empty the progress page, enable every tab, show the dashboard.
    virtual void clear_page() {}
    virtual void unlock_tabs() {}
    virtual void show_dashboard() {}
};

// How a harvest ended. A completed harvest may still be incomplete: some pages failed after
// their tries, or the service stopped accepting the login; what it got is kept and shown.
struct HarvestOutcome {
    enum Kind { completed, failed, cancelled };

    HarvestOutcome(Kind kind = completed) : kind(kind) {}

    Kind kind;
    std::int64_t failed_pages = 0;  // pages that still failed after their tries
    bool session_expired = false;   // the service refused the login; the harvest ended there

    bool incomplete() const { return failed_pages > 0 || session_expired; }
    friend bool operator==(const HarvestOutcome& outcome, Kind kind) {
        return outcome.kind == kind;
    }
};

struct HarvestOptions {
    std::int64_t page_size = 100;
    // Pauses before the second and third try of a failed page or probe request.
    RetryPauses retry_pauses = kDefaultRetryPauses;
    // This many pages in a row that answer cleanly but bring no new item end the page loop,
    // whatever the probe said: a feed that repeats itself or a probe that lies cannot drive an
    // endless harvest.
    int fruitless_pages_to_stop = 3;
    // This many pages in a row that still fail after their tries end the page loop.
    int failed_pages_to_stop = 3;
};

// "当前进度：{percent}%  第 {page} 页/共 {total} 页"
std::string progress_line(double fraction, std::int64_t page, std::int64_t total_pages);

// The page index of the last page (N) and the page total shown (T) for a probe's count.
std::int64_t last_page_index(std::int64_t count, std::int64_t page_size = 100);
std::int64_t shown_page_total(std::int64_t count, std::int64_t page_size = 100);

HarvestOutcome create_card_list_view(const SessionStore& session, ContentStore& store,
                                     HarvestObserver& observer, const CancelToken& cancel,
                                     const HarvestOptions& options = {});

}  // namespace kelpmoor
