#include "model/cleaning.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "model/log.h"

namespace kelpmoor {
namespace {

constexpr std::size_t ranking_size = 10;
constexpr std::string_view guestbook_marker = "留言";
constexpr std::string_view forward_marker = "转发";
constexpr std::string_view own_post_separator = " \xEF\xBC\x9A";  // space, FULLWIDTH COLON

// An author as the ranking tells them apart: a missing name differs from an empty one.
struct AuthorKey {
    std::string_view uin;
    std::string_view username;
    bool has_username;

    bool operator==(const AuthorKey&) const = default;
};

struct AuthorKeyHash {
    std::size_t operator()(const AuthorKey& key) const noexcept {
        const std::hash<std::string_view> hash;
        std::size_t seed = hash(key.uin);
        seed ^= hash(key.username) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
        return key.has_username ? seed : ~seed;
    }
};

struct AuthorCount {
    const User* author;
    std::int64_t count;
};

// Views point into the records of `messages`, which outlive the map.
std::vector<RankingEntry> rank_authors(const std::vector<MessagePtr>& messages) {
    std::unordered_map<AuthorKey, std::size_t, AuthorKeyHash> position;
    position.reserve(1024);
    std::vector<AuthorCount> counts;  // in the order each author was first met
    for (const auto& message : messages) {
        if (!message || !message->user) continue;
        const User& author = *message->user;
        const AuthorKey key{
            author.uin, author.username ? std::string_view(*author.username) : std::string_view{},
            author.username.has_value()};
        const auto [it, inserted] = position.try_emplace(key, counts.size());
        if (inserted) {
            counts.push_back({&author, 1});
        } else {
            ++counts[it->second].count;
        }
    }
    std::vector<std::size_t> order(counts.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    const std::size_t kept = std::min(ranking_size, order.size());
    std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(kept), order.end(),
                      [&](std::size_t a, std::size_t b) {
                          if (counts[a].count != counts[b].count) {
                              return counts[a].count > counts[b].count;
                          }
                          return a < b;
                      });
    std::vector<RankingEntry> ranking;
    ranking.reserve(kept);
    for (std::size_t i = 0; i < kept; ++i) {
        const AuthorCount& entry = counts[order[i]];
        ranking.push_back({entry.author->username, entry.author->uin, entry.count});
    }
    return ranking;
}

// One entry per uin, at its first position, holding its last object.
std::vector<UserPtr> deduplicate_friends(const std::vector<UserPtr>& friends) {
    std::unordered_map<std::string_view, std::size_t> position;
    position.reserve(1024);
    std::vector<UserPtr> unique;
    for (const auto& user : friends) {
        if (!user) continue;
        const auto [it, inserted] = position.try_emplace(user->uin, unique.size());
        if (inserted) {
            unique.push_back(user);
        } else {
            unique[it->second] = user;
        }
    }
    return unique;
}

// One item per distinct non-empty text, at its first position, holding its last object.
std::vector<MessagePtr> deduplicate_items(const std::vector<MessagePtr>& messages) {
    std::unordered_map<std::string_view, std::size_t> position;
    position.reserve(messages.size());
    std::vector<MessagePtr> unique;
    unique.reserve(messages.size());
    for (const auto& message : messages) {
        if (!message || !message->content || message->content->empty()) continue;
        const auto [it, inserted] = position.try_emplace(*message->content, unique.size());
        if (inserted) {
            unique.push_back(message);
        } else {
            unique[it->second] = message;
        }
    }
    return unique;
}

// Newest first; a missing time counts as the earliest date-time (0001-01-01 00:00), so such items
// go last. Equal times keep their order.
void sort_newest_first(std::vector<MessagePtr>& messages) {
    struct Slot {
        DateTime time;
        std::size_t index;
    };
    std::vector<Slot> slots;
    slots.reserve(messages.size());
    for (std::size_t i = 0; i < messages.size(); ++i) {
        slots.push_back({messages[i]->time.value_or(DateTime{}), i});
    }
    std::stable_sort(slots.begin(), slots.end(),
                     [](const Slot& a, const Slot& b) { return a.time > b.time; });
    std::vector<MessagePtr> sorted;
    sorted.reserve(messages.size());
    for (const Slot& slot : slots) sorted.push_back(std::move(messages[slot.index]));
    messages = std::move(sorted);
}

void classify(ContentData& data) {
    if (data.all_messages.empty()) return;
    const UserPtr login_user = data.now_login_user;
    if (!login_user) throw std::runtime_error("没有登录用户");
    if (!login_user->username) throw std::runtime_error("登录用户没有昵称");
    const std::string& login_name = *login_user->username;
    const std::string name_with_separator = login_name + std::string(own_post_separator);

    for (const auto& message : data.all_messages) {
        std::string& text = *message->content;
        if (text.find(guestbook_marker) != std::string::npos) {
            data.leaves.push_back(message);
            remove_every(text, login_name);
        } else if (text.find(forward_marker) != std::string::npos) {
            data.forward.push_back(message);
        } else if (text.find(login_name) != std::string::npos) {
            data.user_says.push_back(message);
            message->user = login_user;
            remove_every(text, name_with_separator);
        } else {
            data.other.push_back(message);
        }
        remove_every(text, login_name);
    }
}

template <class T>
void append_from(std::vector<T>& target, const std::vector<T>& source, std::size_t from) {
    target.insert(target.end(), source.begin() + static_cast<std::ptrdiff_t>(from), source.end());
}

}  // namespace

bool remove_every(std::string& text, std::string_view needle) {
    if (needle.empty()) return false;
    std::size_t found = text.find(needle);
    if (found == std::string::npos) return false;
    std::string kept;
    kept.reserve(text.size());
    std::size_t from = 0;
    while (found != std::string::npos) {
        kept.append(text, from, found - from);
        from = found + needle.size();
        found = text.find(needle, from);
    }
    kept.append(text, from, std::string::npos);
    text = std::move(kept);
    return true;
}

void clean_content(ContentData& data) {
    data.most_interactive_user = rank_authors(data.all_messages);
    data.friends = deduplicate_friends(data.friends);
    data.all_messages = deduplicate_items(data.all_messages);
    sort_newest_first(data.all_messages);
    classify(data);
}

void clean_content(ContentStore& store) {
    try {
        const auto generation = store.generation();
        ContentData data = store.snapshot();
        const std::size_t leaves_before = data.leaves.size();
        const std::size_t forward_before = data.forward.size();
        const std::size_t user_says_before = data.user_says.size();
        const std::size_t other_before = data.other.size();

        std::exception_ptr failure;
        try {
            clean_content(data);
        } catch (...) {
            failure = std::current_exception();
        }
        store.update_for(generation, [&](ContentData& target) {
            target.most_interactive_user = std::move(data.most_interactive_user);
            target.friends = std::move(data.friends);
            target.all_messages = std::move(data.all_messages);
            append_from(target.leaves, data.leaves, leaves_before);
            append_from(target.forward, data.forward, forward_before);
            append_from(target.user_says, data.user_says, user_says_before);
            append_from(target.other, data.other, other_before);
        });
        if (failure) std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        print_trace(error);
        log(std::string("清理内容时发生错误: ") + error.what(), "ERROR");
    } catch (...) {
        const std::runtime_error error("未知错误");
        print_trace(error);
        log(std::string("清理内容时发生错误: ") + error.what(), "ERROR");
    }
}

}  // namespace kelpmoor
