/*
 * Passes each session call on to the wrapped observer and keeps the archive in step around the
 * harvest calls. harvest_started creates the archiving state and notes the store's generation,
 * page_harvested records each page before showing it, and harvest_ended closes the archive and
 * fills the report. After a completed new-only harvest whose pages were all written, the file is
 * read back and its lists replace those in the store. The report is the one member shared between
 * threads, so it is touched only under the mutex.
 */
#include "archive/archiving_observer.h"

#include <utility>
#include <vector>

#include "archive/archive_content.h"
#include "model/cleaning.h"
#include "model/log.h"
#include "output/utf8_path.h"

namespace kelpmoor {

RecordedEnding recorded_ending(const HarvestOutcome& outcome) {
    // Tested before the switch, which would record a harvest stopped on request as incomplete.
    if (outcome.ending() == HarvestOutcome::Ending::incomplete && outcome.stopped_on_request) {
        return RecordedEnding::stopped;
    }
    switch (outcome.ending()) {
        case HarvestOutcome::Ending::completed:
            return RecordedEnding::complete;
        case HarvestOutcome::Ending::incomplete:
            return RecordedEnding::incomplete;
        case HarvestOutcome::Ending::login_expired:
            return RecordedEnding::login_expired;
        case HarvestOutcome::Ending::cancelled:
            return RecordedEnding::stopped;
        case HarvestOutcome::Ending::failed:
            break;
    }
    return RecordedEnding::failed;
}

ArchivingObserver::ArchivingObserver(SessionObserver& shown, ContentStore& store)
    : shown_(shown), store_(store) {}

// Members are initialised in the order the class declares them, so kept_ must stay declared before
// shown_: the reference is taken from the pointer already moved into it. `shown` must not be null.
ArchivingObserver::ArchivingObserver(std::shared_ptr<SessionObserver> shown, ContentStore& store)
    : kept_(std::move(shown)), shown_(*kept_), store_(store) {}

void ArchivingObserver::status_changed(const std::string& text) {
    shown_.status_changed(text);
}

std::optional<std::string> ArchivingObserver::show_login_content() {
    return shown_.show_login_content();
}

void ArchivingObserver::avatar_known(const std::string& avatar_address) {
    shown_.avatar_known(avatar_address);
}

void ArchivingObserver::nickname_known(const std::string& nickname) {
    shown_.nickname_known(nickname);
}

void ArchivingObserver::harvest_started(HarvestMode mode) {
    archiving_.emplace(mode);
    // The harvest appends for the store's generation at its start; once a logout or a newer
    // harvest has moved the store on, the archive's lists are not put into it.
    generation_ = store_.generation();
    {
        std::lock_guard lock(mutex_);
        // From here until the harvest ends, last_archive() gives an empty report and not the one
        // of the harvest before.
        report_ = {};
    }
    shown_.harvest_started(mode);
}

void ArchivingObserver::progress_text(const std::string& text) {
    shown_.progress_text(text);
}

void ArchivingObserver::progress(double fraction, std::int64_t page, std::int64_t total_pages,
                                 std::size_t items_so_far) {
    shown_.progress(fraction, page, total_pages, items_so_far);
}

void ArchivingObserver::store_message_count(const std::string& key, std::int64_t count) {
    shown_.store_message_count(key, count);
}

Paging ArchivingObserver::page_harvested(const HarvestedPage& page) {
    bool stop = false;
    if (archiving_) {
        std::vector<ArchivedItem> items;
        items.reserve(page.items.size());
        for (const HarvestedItem& item : page.items) {
            items.push_back({item.message, item.markup, item.display_time});
        }
        // Without a preceding harvest_started there is nothing to record into and the page is only
        // passed on.
        stop = archiving_->record_page(store_, items);
    }
    const Paging shown = shown_.page_harvested(page);
    // A stop wanted by the archive wins over the wrapped observer's answer, which counts only when
    // the archive has no objection.
    return stop ? Paging::stop : shown;
}

void ArchivingObserver::harvest_ended(const HarvestOutcome& outcome) {
    if (archiving_) {
        // Comes before intact() and failure() are read, because writing the last pages and the end
        // of the harvest can itself fail.
        archiving_->finish(recorded_ending(outcome), outcome.failed_pages);
        const bool whole = archiving_->mode() == HarvestMode::new_only &&
                           outcome == HarvestOutcome::completed && archiving_->intact();
        {
            std::lock_guard lock(mutex_);
            report_.path = archiving_->path();
            report_.failure = archiving_->failure();
        }
        // The path is set whenever intact() holds: opening either sets it or leaves a failure.
        if (whole) show_whole_archive(*archiving_->path());
        archiving_.reset();
    }
    shown_.harvest_ended(outcome);
}

ArchivingObserver::ArchiveReport ArchivingObserver::last_archive() const {
    std::lock_guard lock(mutex_);
    // Returns a copy made under the lock, so the caller's report does not change when the next
    // harvest starts.
    return report_;
}

void ArchivingObserver::show_whole_archive(const std::string& path) {
    ContentData whole;
    try {
        // The file is opened anew for reading; finish() has already let go of the recorder that
        // wrote it.
        const auto archive = Archive::open(native_path(path), Archive::Access::read);
        whole = load_archive_content(*archive);
        // Set before clean_content, which gets nothing but this data and so must find the login
        // user in it.
        whole.now_login_user = store_.now_login_user();
        clean_content(whole);
    } catch (const std::exception& error) {
        log(std::string(error.what()) + "；只显示本次获取的新内容", "ERROR");
        return;
    }
    // Loading and cleaning are done by now, so the update itself only moves finished lists. If the
    // store has moved on to another generation, the report says that the whole archive was not
    // shown.
    const bool shown = store_.update_for(generation_, [&](ContentData& data) {
        data.all_messages = std::move(whole.all_messages);
        data.user_says = std::move(whole.user_says);
        data.leaves = std::move(whole.leaves);
        data.forward = std::move(whole.forward);
        data.other = std::move(whole.other);
        data.friends = std::move(whole.friends);
        data.most_interactive_user = std::move(whole.most_interactive_user);
        data.unreadable_times = whole.unreadable_times;
    });
    std::lock_guard lock(mutex_);
    report_.whole_archive_shown = shown;
}

}  // namespace kelpmoor
