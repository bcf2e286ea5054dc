// Writes a harvest into the account's archive while it runs: one transaction per feed page, each
// item stored once across harvests (item_identity.h), and a row in the harvests table that says
// how the run ended. A failed write (a full disk) is said once on the status line; the harvest
// goes on in memory and what the archive held before stays.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "archive/archive.h"
#include "archive/item_identity.h"
#include "model/records.h"

namespace kelpmoor {

// One feed item as a page brought it.
struct ArchivedItem {
    MessagePtr message;
    std::string_view markup;        // the item's markup as the feed sent it
    std::string_view display_time;  // the display time's text; empty when it shows none
};

enum class HarvestMode { full, new_only };

// How a recorded harvest ended.
enum class RecordedEnding { complete, incomplete, login_expired, stopped, failed };

// What one page brought the archive.
struct PageRecord {
    std::size_t new_items = 0;   // items the archive did not hold before this harvest
    bool reached_known = false;  // the page's last item was in the archive before this harvest
};

class HarvestRecorder {
  public:
    // Starts a harvest row in `archive` (opened to record) and reads what telling items apart
    // needs. Throws ArchiveError.
    HarvestRecorder(std::unique_ptr<Archive> archive, HarvestMode mode);
    ~HarvestRecorder();
    HarvestRecorder(const HarvestRecorder&) = delete;
    HarvestRecorder& operator=(const HarvestRecorder&) = delete;

    // Stores a page's items in one transaction. Display times are checked against `read_at`, the
    // moment the page was read. Never throws: after a failed write the items are still told
    // apart (the page record stays right) but nothing more is written.
    PageRecord record_page(std::span<const ArchivedItem> items, const DateTime& read_at);

    // Ends the harvest row. Never throws.
    void finish(RecordedEnding ending, std::int64_t failed_pages);

    // Whether a write failed; the status line has said so.
    bool failed() const { return !failure_.empty(); }
    const std::string& failure() const { return failure_; }
    Archive& archive() { return *archive_; }
    std::int64_t harvest_id() const { return harvest_id_; }

  private:
    struct Statements;
    struct Reading {
        ItemIdentities::Match match;
        std::optional<TimeSpan> span;
        bool unreadable = false;
    };

    void load_identities();
    void write_page(std::span<const ArchivedItem> items, const std::vector<Reading>& readings);
    void fail();

    std::unique_ptr<Archive> archive_;
    std::unique_ptr<Statements> statements_;
    ItemIdentities identities_;
    // The digest of each item's searched text, to renew its index entry when a comment changes.
    std::unordered_map<std::int64_t, std::uint64_t> search_digests_;
    std::int64_t harvest_id_ = 0;
    std::int64_t position_ = 0;
    std::int64_t pages_ = 0;
    std::int64_t new_items_ = 0;
    std::string failure_;
};

}  // namespace kelpmoor
