// Downloads a whole account's feed page by page into the content store, then cleans it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/cancel_token.h"
#include "model/content_store.h"
#include "model/harvest_end.h"
#include "model/records.h"
#include "service/feed_pacing.h"
#include "service/feed_requests.h"
#include "service/session_store.h"

namespace kelpmoor {

// One feed item of a harvested page, with the text it was read from.
struct HarvestedItem {
    MessagePtr message;
    UserPtr author;  // null when the item names none
    // The item's markup as the page's decoded HTML holds it, from its start tag to its end; it
    // points into the page and lives as long as the call that hands it out.
    std::string_view markup;
    // The text of the item's display time as the feed wrote it (references decoded, no-break
    // spaces kept); empty when the item shows none.
    std::string display_time;
};

// One feed page that answered soundly, its items already in the content store.
struct HarvestedPage {
    std::int64_t index = 0;            // page index, from 0
    std::int64_t offset = 0;           // the offset it was requested at: index × page size
    std::vector<HarvestedItem> items;  // in page order; empty for a page that held none
    std::size_t fresh = 0;             // of the items, those not harvested before in this run
};

// What the paging does after a page.
enum class Paging { go_on, stop };

// Which part of the feed a harvest is after: all of it, or only what the account's archive does
// not hold yet. The driver pages the same way for both; a new-only harvest's observer stops the
// paging once a page brings nothing new.
enum class HarvestMode { full, new_only };

// How a harvest ended. A completed harvest may still be incomplete: some pages failed after
// their tries, failures ended the paging early, or the service stopped accepting the login; what
// it got is kept and shown.
struct HarvestOutcome : HarvestLoss {
    enum Kind { completed, failed, cancelled };

    HarvestOutcome(Kind kind = completed) : kind(kind) {}

    // The five ways a harvest ends, as a front end tells them apart.
    enum class Ending { completed, incomplete, login_expired, cancelled, failed };

    Kind kind;
    std::size_t items = 0;            // feed items appended to the store
    std::int64_t repaired_pages = 0;  // pages whose body held bytes that are not UTF-8, kept
    int throttled_answers = 0;        // answers that asked the harvest to slow down
    std::chrono::milliseconds throttle_wait{0};  // the time waited because of them
    bool stopped_by_caller = false;              // the page event asked the paging to stop

    bool incomplete() const { return any(); }
    Ending ending() const {
        if (kind == failed) return Ending::failed;
        if (kind == cancelled) return Ending::cancelled;
        if (session_expired) return Ending::login_expired;
        return incomplete() ? Ending::incomplete : Ending::completed;
    }
    friend bool operator==(const HarvestOutcome& outcome, Kind kind) {
        return outcome.kind == kind;
    }
};

// What a harvest shows while it runs. The window and the command line implement it; every call
// comes from the harvest's own thread. Every method has an empty default, so an observer names
// only what it shows.
class HarvestObserver {
  public:
    virtual ~HarvestObserver() = default;

    // Called once, first, with the mode the harvest was started in.
    virtual void harvest_started(HarvestMode /*mode*/) {}
    // The text beside the progress bar ("获取空间消息数量中...", "获取空间消息列表中...").
    virtual void progress_text(const std::string& /*text*/) {}
    // A page was parsed: `fraction` from 0 to 1, page index `page` of `total_pages` shown.
    virtual void progress(double /*fraction*/, std::int64_t /*page*/, std::int64_t /*total_pages*/,
                          std::size_t /*items_so_far*/) {}
    // Persists the probe's count under `key` in the client storage.
    virtual void store_message_count(const std::string& /*key*/, std::int64_t /*count*/) {}
    // A page answered soundly and its items are in the store. `stop` ends the paging after it
    // as a normal end (for example once a page brings nothing that is not already kept).
    virtual Paging page_harvested(const HarvestedPage& /*page*/) { return Paging::go_on; }
    // Called once, last, however the harvest ended. A completed harvest has cleaned the store.
    virtual void harvest_ended(const HarvestOutcome& /*outcome*/) {}
};

struct HarvestOptions {
    HarvestMode mode = HarvestMode::full;
    std::int64_t page_size = 100;
    // Pauses before the second and third try of a failed page or probe request.
    RetryPauses retry_pauses = kDefaultRetryPauses;
    // This many pages in a row that answer cleanly but bring no new item end the page loop,
    // whatever the probe said: a feed that repeats itself or a probe that lies cannot drive an
    // endless harvest.
    int fruitless_pages_to_stop = 3;
    // This many pages in a row that still fail after their tries end the page loop.
    int failed_pages_to_stop = 3;
    // The longer waits, and the pace after them, when the service asks us to slow down.
    ThrottlePolicy throttle = default_throttle_policy();
};

// "当前进度：{percent}%  第 {page} 页/共 {total} 页"
std::string progress_line(double fraction, std::int64_t page, std::int64_t total_pages);

// The page index of the last page (N) and the page total shown (T) for a probe's count.
std::int64_t last_page_index(std::int64_t count, std::int64_t page_size = 100);
std::int64_t shown_page_total(std::int64_t count, std::int64_t page_size = 100);

// Runs one harvest on the calling thread and reports its outcome to `observer.harvest_ended`
// before returning it. `cancel` ends it as superseded, leaving the store to whoever comes next;
// `stop` ends it early as a completed harvest that keeps what it got, marked as stopped (the
// request under way is given up).
HarvestOutcome create_card_list_view(const SessionStore& session, ContentStore& store,
                                     HarvestObserver& observer, const CancelToken& cancel,
                                     const HarvestOptions& options = {},
                                     const CancelToken& stop = {});

}  // namespace kelpmoor
