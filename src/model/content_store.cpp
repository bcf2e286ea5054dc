/*
 * Keeps the harvest and its login slots in one ContentData behind one mutex, held for the whole of
 * each access. Readers get copies, so no reference into the store outlives the lock. A writer
 * takes the generation number first and hands it back with its appends; a reset raises the number,
 * and appends carrying the old one are refused.
 */
#include "model/content_store.h"

namespace kelpmoor {

ContentData ContentStore::snapshot() const {
    std::lock_guard lock(mutex_);
    return data_;
}

std::uint64_t ContentStore::generation() const {
    std::lock_guard lock(mutex_);
    return generation_;
}

bool ContentStore::append_item(std::uint64_t generation, MessagePtr message, UserPtr author) {
    std::lock_guard lock(mutex_);
    // The check and the pushes share one lock, so a reset cannot fall between them and leave an
    // old item in the emptied lists.
    if (generation != generation_) return false;
    if (author) data_.friends.push_back(std::move(author));
    data_.all_messages.push_back(std::move(message));
    return true;
}

bool ContentStore::set_harvest_end(std::uint64_t generation, const HarvestLoss& loss) {
    // update_for locks mutex_ itself; locking it here as well would lock a std::mutex twice in one
    // thread.
    return update_for(generation, [&](ContentData& data) { data.loss = loss; });
}

std::size_t ContentStore::unreadable_times() const {
    std::lock_guard lock(mutex_);
    return data_.unreadable_times;
}

void ContentStore::reset_save_content() {
    std::lock_guard lock(mutex_);
    ++generation_;
    data_.all_messages.clear();
    data_.user_says.clear();
    data_.forward.clear();
    data_.leaves.clear();
    data_.other.clear();
    data_.friends.clear();
    data_.most_interactive_user.clear();
    data_.loss = {};
    data_.unreadable_times = 0;
}

UserPtr ContentStore::now_login_user() const {
    std::lock_guard lock(mutex_);
    return data_.now_login_user;
}

void ContentStore::set_now_login_user(UserPtr user) {
    std::lock_guard lock(mutex_);
    data_.now_login_user = std::move(user);
}

std::string ContentStore::save_path() const {
    std::lock_guard lock(mutex_);
    return data_.save_path;
}

void ContentStore::set_save_path(std::string path) {
    std::lock_guard lock(mutex_);
    data_.save_path = std::move(path);
}

std::string ContentStore::qzone_link() const {
    std::lock_guard lock(mutex_);
    return data_.qzone_link;
}

void ContentStore::set_qzone_link(std::string link) {
    std::lock_guard lock(mutex_);
    data_.qzone_link = std::move(link);
}

}  // namespace kelpmoor
