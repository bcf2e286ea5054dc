// The one set of lists and slots that holds a harvest and the login it belongs to.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "model/harvest_end.h"
#include "model/records.h"

namespace kelpmoor {

// An author of the interaction ranking and how often the feed named them.
struct RankingEntry {
    std::optional<std::string> username;
    std::string uin;
    std::int64_t count = 0;
};

struct ContentData {
    std::vector<MessagePtr> all_messages;
    std::vector<MessagePtr> user_says;
    std::vector<MessagePtr> leaves;
    std::vector<MessagePtr> forward;
    std::vector<MessagePtr> other;
    std::vector<UserPtr> friends;
    std::vector<RankingEntry> most_interactive_user;
    // Display times of the harvest that no form read; their items took the moment of reading.
    std::size_t unreadable_times = 0;
    UserPtr now_login_user;
    std::string save_path;
    std::string qzone_link;
    // What the last harvest lost (harvest_end.h makes the sentence shown for it).
    HarvestLoss loss;
};

// Guarded store: one thread may append while others read snapshots. Each reset starts a new
// generation, and appends made for an older generation are refused, so a harvest that outlived
// its login never writes into the next one.
class ContentStore {
  public:
    ContentData snapshot() const;

    // Runs `change` under the lock only while the store is still in `generation`; false otherwise.
    template <class Change>
    bool update_for(std::uint64_t generation, Change&& change) {
        std::lock_guard lock(mutex_);
        if (generation != generation_) return false;
        change(data_);
        return true;
    }

    std::uint64_t generation() const;

    // Appends a parsed feed item (and its author, when it names one) for `generation`.
    bool append_item(std::uint64_t generation, MessagePtr message, UserPtr author);

    // Records how the harvest of `generation` ended; false when the store has moved on.
    bool set_harvest_end(std::uint64_t generation, const HarvestLoss& loss);

    // Display times of the harvest that no form could read.
    std::size_t unreadable_times() const;

    // Empties the harvest part of the store; the login user, save_path and qzone_link stay.
    void reset_save_content();

    UserPtr now_login_user() const;
    void set_now_login_user(UserPtr user);
    std::string save_path() const;
    void set_save_path(std::string path);
    std::string qzone_link() const;
    void set_qzone_link(std::string link);

  private:
    mutable std::mutex mutex_;
    ContentData data_;
    std::uint64_t generation_ = 0;
};

}  // namespace kelpmoor
