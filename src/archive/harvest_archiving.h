// A harvest kept in its account's archive, as a front end's harvest observer drives it: the
// archive is opened at the first page, each page is recorded, and a new-only harvest is told
// when to stop. Whatever fails with the archive is said once and never stops the harvest.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "archive/harvest_recorder.h"
#include "model/content_store.h"

namespace kelpmoor {

class HarvestArchiving {
  public:
    explicit HarvestArchiving(HarvestMode mode) : mode_(mode) {}

    // Records a page that arrived for the login user of `store`, in the store's save_path. True
    // when a new-only harvest may stop after it: the page's last item was archived before, so
    // the feed from there on is older than what the archive holds (a known item that moved to
    // the top does not stop it).
    bool record_page(const ContentStore& store, std::span<const ArchivedItem> items);

    // Ends the harvest's row; the archive is then closed.
    void finish(RecordedEnding ending, std::int64_t failed_pages);

    // The archive's file, once it was opened (or tried).
    const std::optional<std::string>& path() const { return path_; }
    // Every page so far is in the archive.
    bool intact() const { return opened_ && failure_.empty(); }
    // Why the archive is not written: the sentence the status line showed; empty when it is.
    const std::string& failure() const { return failure_; }
    HarvestMode mode() const { return mode_; }

  private:
    void open(const ContentStore& store);

    HarvestMode mode_;
    bool opened_ = false;
    std::optional<std::string> path_;
    std::unique_ptr<HarvestRecorder> recorder_;
    std::string failure_;
};

}  // namespace kelpmoor
