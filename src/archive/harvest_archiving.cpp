/*
 * Opens the archive when the first page arrives, passes each page to a HarvestRecorder and keeps
 * the first failure as a sentence. A null recorder_ means nothing can be written: pages are then
 * accepted without effect and paging is not stopped.
 */
#include "archive/harvest_archiving.h"

#include "model/log.h"
#include "output/utf8_path.h"

namespace kelpmoor {

void HarvestArchiving::open(const ContentStore& store) {
    // Set before the attempt, so a failed opening is not tried again, or logged again, with each
    // page.
    opened_ = true;
    const UserPtr user = store.now_login_user();
    const std::string save_path = store.save_path();
    if (!user || save_path.empty()) {
        failure_ = "没有结果目录，本地备份无法写入";
        log(failure_ + "；本次获取的内容只保存在内存中", "ERROR");
        return;
    }
    const auto file = archive_path(native_path(save_path), user->uin);
    // Kept before opening, so a file that could not be opened is still named.
    path_ = path_text(file);
    try {
        auto archive =
            Archive::open(file, Archive::Access::record, ArchiveAccount{user->uin, user->username});
        if (user->username) archive->set_nickname(*user->username);
        recorder_ = std::make_unique<HarvestRecorder>(std::move(archive), mode_);
    } catch (const ArchiveError& error) {
        failure_ = error.what();
        log(failure_ + "；本次获取的内容只保存在内存中", "ERROR");
    }
}

bool HarvestArchiving::record_page(const ContentStore& store, std::span<const ArchivedItem> items) {
    if (!opened_) open(store);
    if (!recorder_) return false;
    const PageRecord record = recorder_->record_page(items, local_now());
    // The recorder writes on its own thread, so a failure seen here may come from an earlier page.
    if (recorder_->failed() && failure_.empty()) failure_ = recorder_->failure();
    return mode_ == HarvestMode::new_only && (items.empty() || record.reached_known);
}

void HarvestArchiving::finish(RecordedEnding ending, std::int64_t failed_pages) {
    if (!recorder_) return;
    recorder_->finish(ending, failed_pages);
    // Asked again because the last writes happen inside finish().
    if (recorder_->failed() && failure_.empty()) failure_ = recorder_->failure();
    recorder_.reset();
}

}  // namespace kelpmoor
