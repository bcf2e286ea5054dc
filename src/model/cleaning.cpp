#include "model/cleaning.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/log.h"
#include "model/text_search.h"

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

// The map's views point into the authors of `messages`, which outlive it.
std::vector<RankingEntry> rank_authors(const std::vector<MessagePtr>& messages) {
    std::unordered_map<AuthorKey, std::size_t, AuthorKeyHash> position;
    position.reserve(1024);
    std::vector<AuthorCount> counts;  // in the order each author was first met
    for (std::size_t i = 0; i < messages.size(); ++i) {
        if (!messages[i] || !messages[i]->user) continue;
        const User& author = *messages[i]->user;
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

// One entry per uin, at its first position, holding its last object. Positions are collected
// first so that each kept User is copied once.
std::vector<UserPtr> deduplicate_friends(const std::vector<UserPtr>& friends) {
    std::unordered_map<std::string_view, std::size_t> slot_of_uin;
    slot_of_uin.reserve(1024);
    std::vector<std::size_t> last_index;  // per distinct uin, in order of first occurrence
    for (std::size_t i = 0; i < friends.size(); ++i) {
        if (!friends[i]) continue;
        const auto [it, inserted] = slot_of_uin.try_emplace(friends[i]->uin, last_index.size());
        if (inserted) {
            last_index.push_back(i);
        } else {
            last_index[it->second] = i;
        }
    }
    std::vector<UserPtr> unique;
    unique.reserve(last_index.size());
    for (const std::size_t index : last_index) unique.push_back(friends[index]);
    return unique;
}

// Open-addressing set of texts, each known by its position in a list. A slot holds the upper half
// of the text's hash beside the position plus one (zero marks a free slot), so most mismatches are
// settled without reading the text.
class TextPositions {
  public:
    explicit TextPositions(std::size_t expected) {
        if (expected >= UINT32_MAX) throw std::length_error("too many items to deduplicate");
        std::size_t capacity = 16;
        while (capacity < 2 * expected) capacity *= 2;
        slots_.assign(capacity, 0);
        mask_ = capacity - 1;
    }

    static std::uint64_t hash(std::string_view text) { return std::hash<std::string_view>{}(text); }

    // The position of the text equal to `text` (compared by `text_at`), or, when there is none,
    // `position` after recording it.
    template <class TextAt>
    std::size_t find_or_add(std::uint64_t hash, std::string_view text, std::size_t position,
                            TextAt&& text_at) {
        const std::uint64_t tag = (hash >> 32) << 32;
        for (std::size_t slot = hash & mask_;; slot = (slot + 1) & mask_) {
            const std::uint64_t entry = slots_[slot];
            if (entry == 0) {
                slots_[slot] = tag | (position + 1);
                return position;
            }
            if ((entry & ~std::uint64_t{UINT32_MAX}) == tag) {
                const std::size_t found = (entry & UINT32_MAX) - 1;
                if (text_at(found) == text) return found;
            }
        }
    }

  private:
    std::vector<std::uint64_t> slots_;
    std::size_t mask_ = 0;
};

// Orders like the date-time itself while every field fits its bit range, as every real one does.
std::optional<std::uint64_t> packed_time(const DateTime& t) {
    struct Field {
        int value;
        int bits;
    };
    const Field fields[] = {{t.year, 18},  {t.month, 4},  {t.day, 5},         {t.hour, 5},
                            {t.minute, 6}, {t.second, 6}, {t.microsecond, 20}};
    std::uint64_t key = 0;
    for (const Field& field : fields) {
        if (field.value < 0 || field.value >= (1 << field.bits)) return std::nullopt;
        key = (key << field.bits) | static_cast<std::uint64_t>(field.value);
    }
    return key;
}

// A missing time counts as the earliest date-time, 0001-01-01 00:00.
DateTime sort_time(const Message& message) {
    return message.time.value_or(DateTime{});
}

// The packed time and position of every kept item, gathered while deduplicating so that sorting
// need not visit the records again. Empty when some time does not pack.
struct TimeKeys {
    std::vector<std::pair<std::uint64_t, std::size_t>> packed;
    bool complete = true;
};

bool has_text(const MessagePtr& message) {
    return message && message->content && !message->content->empty();
}

// In place: drops items without text and keeps one item per distinct text, at the position where
// the text first occurs, holding the object of its last occurrence.
TimeKeys deduplicate_items(std::vector<MessagePtr>& messages) {
    const std::size_t n = messages.size();
    TextPositions positions(n);
    TimeKeys keys;
    keys.packed.reserve(n);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < n; ++i) {
        MessagePtr& message = messages[i];
        if (!has_text(message)) continue;
        const auto key = packed_time(sort_time(*message));
        keys.complete = keys.complete && key.has_value();
        const std::size_t found = positions.find_or_add(
            TextPositions::hash(*message->content), *message->content, kept,
            [&](std::size_t at) -> std::string_view { return *messages[at]->content; });
        if (found == kept) {
            keys.packed.emplace_back(key.value_or(0), kept);
            if (kept != i) messages[kept] = std::move(message);
            ++kept;
        } else {
            keys.packed[found].first = key.value_or(0);
            messages[found] = std::move(message);
        }
    }
    messages.resize(kept);
    if (!keys.complete) keys.packed = {};
    return keys;
}

// The old position of each item, largest key first; the earlier position breaks ties, so equal
// keys keep their order.
template <class Key>
std::vector<std::uint32_t> positions_by_key_descending(
    std::vector<std::pair<Key, std::size_t>>& keyed) {
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first > b.first;
        return a.second < b.second;
    });
    std::vector<std::uint32_t> positions;
    positions.reserve(keyed.size());
    for (const auto& entry : keyed) positions.push_back(static_cast<std::uint32_t>(entry.second));
    return positions;
}

// Newest first, missing times last, equal times in their order: for each new position, the old.
std::vector<std::uint32_t> newest_first_order(const std::vector<MessagePtr>& messages,
                                              TimeKeys& keys) {
    if (keys.complete) return positions_by_key_descending(keys.packed);
    std::vector<std::pair<DateTime, std::size_t>> keyed;
    keyed.reserve(messages.size());
    for (std::size_t i = 0; i < messages.size(); ++i) {
        keyed.emplace_back(sort_time(*messages[i]), i);
    }
    return positions_by_key_descending(keyed);
}

enum Category : unsigned char { guestbook, forwarded, own_post, other_item };

// Sorts one item and edits its text and author. The item may lie in a snapshot that another thread
// reads, so an item that changes is replaced by an edited copy. The text cannot contain the login
// name in the last category.
Category classify_item(MessagePtr& message, const UserPtr& login_user, std::string_view login_name,
                       std::string_view name_with_separator) {
    const std::string& text = *message->content;
    Category category;
    if (contains(text, guestbook_marker)) {
        category = guestbook;
    } else if (contains(text, forward_marker)) {
        category = forwarded;
    } else if (contains(text, login_name)) {
        category = own_post;
    } else {
        return other_item;
    }
    const bool new_author = category == own_post && message->user != login_user;
    // Every removal below needs the login name in the text (the separator begins with it).
    if (!new_author && !contains(text, login_name)) return category;

    std::string edited = text;
    bool changed = false;
    if (category == guestbook) changed = remove_every(edited, login_name);
    if (category == own_post) changed = remove_every(edited, name_with_separator);
    changed = remove_every(edited, login_name) || changed;
    if (!changed && !new_author) return category;
    const Message& original = *message;
    message = std::make_shared<const Message>(
        Message{category == own_post ? login_user : original.user, original.type, original.time,
                std::move(edited), original.images, original.comment});
    return category;
}

// The first items of all_messages classified so far: the category of each and the item that goes
// into that category's list (the same object that all_messages now holds).
struct Classified {
    std::vector<Category> categories;
    std::vector<MessagePtr> items;
};

// Classifies the items in their present order, the order in which they lie in memory.
void classify(ContentData& data, Classified& classified) {
    std::vector<MessagePtr>& messages = data.all_messages;
    if (messages.empty()) return;
    const UserPtr login_user = data.now_login_user;
    if (!login_user) throw std::runtime_error("没有登录用户");
    if (!login_user->username) throw std::runtime_error("登录用户没有昵称");
    const std::string& login_name = *login_user->username;
    const std::string name_with_separator = login_name + std::string(own_post_separator);

    classified.categories.reserve(messages.size());
    classified.items.reserve(messages.size());
    for (MessagePtr& message : messages) {
        classified.categories.push_back(
            classify_item(message, login_user, login_name, name_with_separator));
        classified.items.push_back(message);
    }
}

// Moves all_messages into `order` and appends the classified items to their category lists in
// that order.
void arrange(ContentData& data, const std::vector<std::uint32_t>& order, Classified& classified) {
    const std::array<std::vector<MessagePtr>*, 4> lists = {&data.leaves, &data.forward,
                                                           &data.user_says, &data.other};
    std::array<std::size_t, 4> counts{};
    for (const Category category : classified.categories) ++counts[category];
    for (std::size_t k = 0; k < lists.size(); ++k) lists[k]->reserve(lists[k]->size() + counts[k]);

    const std::size_t classified_count = classified.items.size();
    std::vector<MessagePtr> sorted;
    sorted.reserve(order.size());
    for (std::size_t p = 0; p < order.size(); ++p) {
        const std::size_t old_position = order[p];
        if (old_position < classified_count) {
            lists[classified.categories[old_position]]->push_back(
                std::move(classified.items[old_position]));
        }
        sorted.push_back(std::move(data.all_messages[old_position]));
    }
    data.all_messages = std::move(sorted);
}

template <class T>
void append_from(std::vector<T>& target, const std::vector<T>& source, std::size_t from) {
    target.insert(target.end(), source.begin() + static_cast<std::ptrdiff_t>(from), source.end());
}

}  // namespace

void clean_content(ContentData& data) {
    data.most_interactive_user = rank_authors(data.all_messages);
    data.friends = deduplicate_friends(data.friends);
    TimeKeys keys = deduplicate_items(data.all_messages);
    const std::vector<std::uint32_t> order = newest_first_order(data.all_messages, keys);
    // The items are classified before they are moved into the sorted order, while they still lie
    // in memory order. Sorting reads only the times, which classifying leaves alone, so the result
    // is the same; whatever was classified before a failure is still listed, in the sorted order.
    Classified classified;
    std::exception_ptr failure;
    try {
        classify(data, classified);
    } catch (...) {
        failure = std::current_exception();
    }
    arrange(data, order, classified);
    if (failure) std::rethrow_exception(failure);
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
