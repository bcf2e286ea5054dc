// A front end's session observer with the account's archive kept underneath: every call goes on
// to the observer it wraps, and each harvest is written into the archive as its pages arrive.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "archive/harvest_archiving.h"
#include "model/content_store.h"
#include "session/session_observer.h"

namespace kelpmoor {

// How a harvest's end is recorded in the harvests table: a harvest the front end stopped (or
// that was superseded) as stopped.
RecordedEnding recorded_ending(const HarvestOutcome& outcome);

// Wraps the observer a front end shows a login and its harvests with. Each harvest is recorded
// in the archive of the store's login user, in its save_path, from the first page on; whatever
// fails with the archive is said once on the status line (the log) and the harvest goes on in
// memory. A new-only harvest stops the paging after the first page that brings nothing the
// archive lacks; once it has completed, the store's lists are built from the whole archive (the
// new items joined with what it held), cleaned as a harvest's are, before the wrapped observer
// hears of the end. When the archive cannot give them, the harvest's own lists stay.
//
// Threads: the observer calls come on the thread that runs the poll or the harvest, as the
// session makes them; harvests through one observer never overlap (the session runs one per
// login at a time). The wrapped observer is called on that same thread, after the archive's
// part of each call. last_archive() may be called from any thread.
class ArchivingObserver : public SessionObserver {
  public:
    // `shown` and `store` must outlive this observer.
    ArchivingObserver(SessionObserver& shown, ContentStore& store);
    // Keeps `shown` alive as long as this observer.
    ArchivingObserver(std::shared_ptr<SessionObserver> shown, ContentStore& store);

    void status_changed(const std::string& text) override;
    std::optional<std::string> show_login_content() override;
    void avatar_known(const std::string& avatar_address) override;
    void nickname_known(const std::string& nickname) override;

    void harvest_started(HarvestMode mode) override;
    void progress_text(const std::string& text) override;
    void progress(double fraction, std::int64_t page, std::int64_t total_pages,
                  std::size_t items_so_far) override;
    void store_message_count(const std::string& key, std::int64_t count) override;
    Paging page_harvested(const HarvestedPage& page) override;
    void harvest_ended(const HarvestOutcome& outcome) override;

    // The archive of the latest harvest, once it has ended.
    struct ArchiveReport {
        std::optional<std::string> path;  // the file, once the harvest tried to open it
        std::string failure;  // the sentence the status line showed; empty when all was written
        bool whole_archive_shown = false;  // a new-only harvest's lists came from the archive
    };
    ArchiveReport last_archive() const;

  private:
    void show_whole_archive(const std::string& path);

    std::shared_ptr<SessionObserver> kept_;
    SessionObserver& shown_;
    ContentStore& store_;

    // The running harvest's, touched on its thread only.
    std::optional<HarvestArchiving> archiving_;
    std::uint64_t generation_ = 0;

    mutable std::mutex mutex_;  // guards report_
    ArchiveReport report_;
};

}  // namespace kelpmoor
