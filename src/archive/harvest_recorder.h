// Writes a harvest into the account's archive while it runs: one transaction per feed page, each
// item stored once across harvests (item_identity.h), and a row in the harvests table that says
// how the run ended. Items are told apart at once on the harvest's thread; the writing runs on a
// thread of the recorder's own, so the harvest waits for the disk only at its end. New items join
// the search index every few pages and at the end (search_index.h). A failed write
// (a full disk) is said once on the status line; the harvest goes on in memory and what the
// archive held before stays.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "archive/archive.h"
#include "archive/item_identity.h"
#include "harvest/harvest_driver.h"
#include "model/records.h"

namespace kelpmoor {

// One feed item as a page brought it.
struct ArchivedItem {
    MessagePtr message;
    std::string_view markup;        // the item's markup as the feed sent it
    std::string_view display_time;  // the display time's text; empty when it shows none
};

// How a recorded harvest ended.
enum class RecordedEnding { complete, incomplete, login_expired, stopped, failed };

// What one page brought the archive.
struct PageRecord {
    std::size_t new_items = 0;  // items the archive did not hold before this harvest
    // The page's last item was in the archive before this harvest, met by a harvest that ran
    // to the feed's end (or to items it knew): from there on the archive holds the feed. Items
    // that only a cut-off harvest met do not count, as the feed below them may be missing.
    bool reached_known = false;
};

class HarvestRecorder {
  public:
    // Starts a harvest row in `archive` (opened to record) and reads what telling items apart
    // needs. Throws ArchiveError.
    HarvestRecorder(std::unique_ptr<Archive> archive, HarvestMode mode);
    ~HarvestRecorder();
    HarvestRecorder(const HarvestRecorder&) = delete;
    HarvestRecorder& operator=(const HarvestRecorder&) = delete;

    // Tells the page's items apart and hands them to the writing thread, which stores them in
    // one transaction. Display times are checked against `read_at`, the moment the page was read.
    // Never throws: after a failed write the items are still told apart (the page record stays
    // right) but nothing more is written. Waits while many pages are still to be written.
    PageRecord record_page(std::span<const ArchivedItem> items, const DateTime& read_at);

    // Returns once every page handed over is written (or its write failed).
    void wait_written();

    // Waits for the pages, then ends the harvest row. Never throws.
    void finish(RecordedEnding ending, std::int64_t failed_pages);

    // Why a write failed, as the status line said it; empty while none did.
    std::string failure() const;
    bool failed() const { return !failure().empty(); }
    // The archive; the caller may use it only while no page is being written (wait_written).
    Archive& archive() { return *archive_; }

  private:
    struct Statements;
    struct Reading {
        IdentityKey key;
        ItemIdentities::Match match;
        std::optional<TimeSpan> span;
        bool unreadable = false;
        std::uint64_t markup_digest = 0;
    };
    // A page as the writing thread gets it: the items' texts copied out of the page into one
    // buffer, so that a page costs one allocation for them and not two an item.
    struct QueuedItem {
        MessagePtr message;
        std::size_t markup_at = 0;  // where the item's texts lie in the page's buffer
        std::size_t markup_size = 0;
        std::size_t display_time_size = 0;  // right after the markup
        Reading reading;
    };
    struct QueuedPage {
        std::string texts;
        std::vector<QueuedItem> items;

        std::string_view markup(const QueuedItem& item) const {
            return std::string_view(texts).substr(item.markup_at, item.markup_size);
        }
        std::string_view display_time(const QueuedItem& item) const {
            return std::string_view(texts).substr(item.markup_at + item.markup_size,
                                                  item.display_time_size);
        }
    };

    void load_identities();
    void write_pages();
    void write_page(const QueuedPage& page);
    // Adds the items written so far to the search index, within the current transaction.
    void index_written();
    void fail();
    void stop_writing();

    std::unique_ptr<Archive> archive_;
    std::unique_ptr<Statements> statements_;
    ItemIdentities identities_;
    // Digests of what each kept item holds: its searched text, to renew its index entry when a
    // comment changes, and its markup, written again only when it changed.
    struct Kept {
        std::uint64_t text = 0;
        std::uint64_t markup = 0;
    };
    std::unordered_map<std::int64_t, Kept> kept_;
    // Items that a complete harvest met.
    std::unordered_set<std::int64_t> completely_harvested_;
    std::int64_t harvest_id_ = 0;
    std::int64_t position_ = 0;
    std::int64_t pages_ = 0;
    std::int64_t new_items_ = 0;
    std::int64_t newest_written_ = 0;   // the id of the newest item written
    std::int64_t indexed_through_ = 0;  // items up to this id are in the search index

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<QueuedPage> queue_;
    bool writing_ = false;  // the writing thread holds a page
    bool closing_ = false;
    std::string failure_;
    std::thread writer_;
};

}  // namespace kelpmoor
