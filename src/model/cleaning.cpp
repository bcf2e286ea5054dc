#include "model/cleaning.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

std::uint64_t load_word(const char* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// A quick hash of a text, sixteen bytes a step in two lanes, every bit then mixed into both ends:
// the text table takes its slot from the low bits and its tag from the high ones. Nobody chooses
// the texts to make it collide, and equal hashes are checked by comparing the texts.
std::uint64_t hash_text(std::string_view text) {
    constexpr std::uint64_t k1 = 0x9E3779B97F4A7C15;
    constexpr std::uint64_t k2 = 0xC2B2AE3D27D4EB4F;
    const char* bytes = text.data();
    std::size_t left = text.size();
    std::uint64_t a = text.size();
    std::uint64_t b = k1;
    for (; left >= 16; bytes += 16, left -= 16) {
        a = std::rotl((a ^ load_word(bytes)) * k1, 31);
        b = std::rotl((b ^ load_word(bytes + 8)) * k2, 29);
    }
    std::uint64_t tail = 0;
    if (text.size() >= 8) {
        // The last eight bytes, some of them hashed already.
        tail = load_word(text.data() + text.size() - 8);
    } else {
        for (std::size_t i = 0; i < left; ++i) {
            tail |= std::uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
        }
    }
    if (left > 8) a = std::rotl((a ^ load_word(bytes)) * k1, 31);
    b = std::rotl((b ^ tail) * k2, 29);
    std::uint64_t h = a ^ std::rotl(b, 32);
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCD;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53;
    h ^= h >> 33;
    return h;
}

// An author as the ranking tells them apart: a missing name differs from an empty one. The hash
// is made once from the parts.
struct AuthorKey {
    std::string_view uin;
    std::string_view username;
    bool has_username;
    std::size_t hash;

    bool operator==(const AuthorKey& other) const {
        return hash == other.hash && has_username == other.has_username && uin == other.uin &&
               username == other.username;
    }
};

struct UinKey {
    std::string_view uin;
    std::size_t hash;

    bool operator==(const UinKey& other) const { return hash == other.hash && uin == other.uin; }
};

struct StoredHash {
    std::size_t operator()(const AuthorKey& key) const noexcept { return key.hash; }
    std::size_t operator()(const UinKey& key) const noexcept { return key.hash; }
};

// Counts the items of each author, in the order each author was first met. The keys' views point
// into the authors, which outlive the ranking.
class AuthorRanking {
  public:
    AuthorRanking() { position_.reserve(1024); }

    void count(const User& author, std::size_t uin_hash) {
        const std::string_view name =
            author.username ? std::string_view(*author.username) : std::string_view{};
        std::size_t hash = uin_hash;
        hash ^= hash_text(name) + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2);
        if (!author.username) hash = ~hash;
        const AuthorKey key{author.uin, name, author.username.has_value(), hash};
        const auto [it, inserted] = position_.try_emplace(key, counts_.size());
        if (inserted) {
            counts_.push_back({&author, 1});
        } else {
            ++counts_[it->second].count;
        }
    }

    // The ten most frequent authors; among equal counts, the one met first.
    std::vector<RankingEntry> top() const {
        std::vector<std::size_t> order(counts_.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        const std::size_t kept = std::min(ranking_size, order.size());
        std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(kept),
                          order.end(), [&](std::size_t a, std::size_t b) {
                              if (counts_[a].count != counts_[b].count) {
                                  return counts_[a].count > counts_[b].count;
                              }
                              return a < b;
                          });
        std::vector<RankingEntry> ranking;
        ranking.reserve(kept);
        for (std::size_t i = 0; i < kept; ++i) {
            const AuthorCount& entry = counts_[order[i]];
            ranking.push_back({entry.author->username, entry.author->uin, entry.count});
        }
        return ranking;
    }

  private:
    struct AuthorCount {
        const User* author;
        std::int64_t count;
    };

    std::unordered_map<AuthorKey, std::size_t, StoredHash> position_;
    std::vector<AuthorCount> counts_;
};

// One entry per uin, at its first position in the list, holding its last object. Positions are
// collected first so that each kept User is copied once.
class FriendSet {
  public:
    FriendSet() { slot_of_uin_.reserve(1024); }

    void add(std::size_t index, std::string_view uin, std::size_t uin_hash) {
        const auto [it, inserted] = slot_of_uin_.try_emplace(UinKey{uin, uin_hash}, 0);
        if (inserted) {
            it->second = last_index_.size();
            last_index_.push_back(index);
        } else {
            last_index_[it->second] = index;
        }
    }

    std::vector<UserPtr> unique(const std::vector<UserPtr>& friends) const {
        std::vector<UserPtr> kept;
        kept.reserve(last_index_.size());
        for (const std::size_t index : last_index_) kept.push_back(friends[index]);
        return kept;
    }

  private:
    std::unordered_map<UinKey, std::size_t, StoredHash> slot_of_uin_;
    std::vector<std::size_t> last_index_;  // per distinct uin, in order of first occurrence
};

// Open-addressing set of texts, each known by its position in a list. A 32-bit slot holds the
// position plus one (zero marks a free slot) in its low bits and the top bits of the text's hash
// in the bits the position leaves free, so most mismatches are settled without reading the text.
// Four bytes a slot keep the table small: its pages are first touched here, at a cost.
class TextPositions {
  public:
    explicit TextPositions(std::size_t expected) {
        if (expected >= UINT32_MAX) throw std::length_error("too many items to deduplicate");
        const int position_bits = std::bit_width(expected);
        tag_bits_ = 32 - position_bits;
        position_mask_ = position_bits == 32 ? UINT32_MAX : (std::uint32_t{1} << position_bits) - 1;
        const std::size_t capacity = std::bit_ceil(std::max<std::size_t>(16, 2 * expected));
        slots_.assign(capacity, 0);
        mask_ = capacity - 1;
    }

    // The position of the text that `same` finds equal, or, when there is none, `position`
    // after recording it.
    template <class Same>
    std::size_t find_or_add(std::uint64_t hash, std::size_t position, Same&& same) {
        const std::uint32_t tag = tag_bits_ == 0
                                      ? 0
                                      : static_cast<std::uint32_t>(hash >> (64 - tag_bits_))
                                            << (32 - tag_bits_);
        for (std::size_t slot = hash & mask_;; slot = (slot + 1) & mask_) {
            const std::uint32_t entry = slots_[slot];
            if (entry == 0) {
                slots_[slot] = tag | static_cast<std::uint32_t>(position + 1);
                return position;
            }
            if ((entry & ~position_mask_) == tag) {
                const std::size_t found = (entry & position_mask_) - 1;
                if (same(found)) return found;
            }
        }
    }

  private:
    std::vector<std::uint32_t> slots_;
    std::size_t mask_ = 0;
    std::uint32_t position_mask_ = 0;
    int tag_bits_ = 0;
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

bool has_text(const MessagePtr& message) {
    return message && message->content && !message->content->empty();
}

enum Category : std::uint8_t { guestbook, forwarded, own_post, other_item, unclassified };

// An item's category, and whether the category's edits may change it: a guestbook item or a
// forward that names the login user, and every own post (its author becomes the login user).
struct Classification {
    Category category;
    bool may_change;
};

// Sorts items by their text and edits their text and author, for a login user with a name.
class Classifier {
  public:
    Classifier(UserPtr login_user, std::string_view login_name)
        : login_user_(std::move(login_user)),
          login_name_(login_name),
          name_with_separator_(std::string(login_name) + std::string(own_post_separator)),
          needles_({guestbook_marker, forward_marker, login_name_}) {}

    Classification classify(std::string_view text) const {
        const unsigned found = needles_.occurring(text);
        const bool names_login = (found & 4) != 0;
        if (found & 1) return {guestbook, names_login};
        if (found & 2) return {forwarded, names_login};
        if (names_login) return {own_post, true};
        return {other_item, false};
    }

    // The item with its category's edits, as a new item since the item may lie in a snapshot that
    // another thread reads; null when nothing changes. Only for an item that may change. Each
    // deletion from the text is appended to `cuts` when given.
    MessagePtr edited(const MessagePtr& message, Category category,
                      std::vector<TextCut>* cuts = nullptr) const {
        std::string edited = *message->content;
        bool changed = false;
        if (category == guestbook) changed = remove_every(edited, login_name_, cuts);
        if (category == own_post) changed = remove_every(edited, name_with_separator_, cuts);
        changed = remove_every(edited, login_name_, cuts) || changed;
        const bool new_author = category == own_post && message->user != login_user_;
        if (!changed && !new_author) return nullptr;
        const Message& original = *message;
        return std::make_shared<const Message>(
            Message{category == own_post ? login_user_ : original.user, original.type,
                    original.time, std::move(edited), original.images, original.comment});
    }

  private:
    UserPtr login_user_;
    std::string_view login_name_;
    std::string name_with_separator_;
    NeedleSet needles_;
};

// A kept item as sorting needs it. `position` is where its text first occurs among the kept items.
struct SortEntry {
    std::uint64_t time;  // packed; meaningless when some time of the harvest does not pack
    std::uint32_t position;
    Category category;
    bool may_change;
};

// The result of the single walk over the items. The first `kept` items of all_messages are the
// kept items at their positions, each the object of its text's last occurrence. The rest of
// all_messages, still alive so that the ranking's keys stay valid, is dropped afterwards.
struct Walk {
    std::vector<SortEntry> entries;
    std::size_t kept = 0;
    bool times_pack = true;
};

// Ranks the authors, deduplicates the friends and the items and classifies each kept item in one
// walk over the records, so that each record is read while it is in the cache. Items move by
// swapping, so that whatever stops the walk leaves every item in all_messages. The edits wait for
// the end of the walk: a later item is compared with the original text.
Walk walk_items(ContentData& data, const Classifier* classifier, AuthorRanking& ranking,
                FriendSet& friend_set) {
    std::vector<MessagePtr>& messages = data.all_messages;
    const std::vector<UserPtr>& friends = data.friends;
    const std::size_t n = messages.size();
    TextPositions positions(n);
    Walk walk;
    walk.entries.reserve(n);
    // The harvest appends each item's author to friends beside the item, so friends are taken
    // along while the item's author is at hand; the rest follow afterwards.
    std::size_t next_friend = 0;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!messages[i]) continue;
        if (const User* author = messages[i]->user.get()) {
            const std::size_t uin_hash = hash_text(author->uin);
            ranking.count(*author, uin_hash);
            while (next_friend < friends.size() && !friends[next_friend]) ++next_friend;
            if (next_friend < friends.size() && friends[next_friend].get() == author) {
                friend_set.add(next_friend++, author->uin, uin_hash);
            }
        }
        if (!has_text(messages[i])) continue;

        const std::string& text = *messages[i]->content;
        const auto time = packed_time(sort_time(*messages[i]));
        walk.times_pack = walk.times_pack && time.has_value();
        const std::size_t found = positions.find_or_add(
            hash_text(text), kept, [&](std::size_t at) { return *messages[at]->content == text; });
        if (found == kept) {
            const Classification sorted_into =
                classifier ? classifier->classify(text) : Classification{unclassified, false};
            walk.entries.push_back({time.value_or(0), static_cast<std::uint32_t>(kept),
                                    sorted_into.category, sorted_into.may_change});
            if (kept != i) std::swap(messages[kept], messages[i]);
            ++kept;
        } else {
            // The same text again: its position stays, its object is this later one.
            walk.entries[found].time = time.value_or(0);
            std::swap(messages[found], messages[i]);
        }
    }
    for (; next_friend < friends.size(); ++next_friend) {
        if (const UserPtr& user = friends[next_friend]) {
            friend_set.add(next_friend, user->uin, hash_text(user->uin));
        }
    }
    walk.kept = kept;
    return walk;
}

// Drops the items that were not kept, then replaces each kept item that its category edits by
// the edited copy, in memory order. Whatever fails (out of memory) leaves that item and every
// later one that may change unclassified, and is returned.
std::exception_ptr finish_walk(std::vector<MessagePtr>& messages, Walk& walk,
                               const Classifier* classifier) {
    messages.resize(walk.kept);
    std::vector<SortEntry>& entries = walk.entries;
    for (std::size_t k = 0; k < entries.size(); ++k) {
        if (!entries[k].may_change) continue;
        MessagePtr& message = messages[k];
        try {
            if (MessagePtr edited = classifier->edited(message, entries[k].category)) {
                message = std::move(edited);
            }
        } catch (...) {
            for (; k < entries.size(); ++k) {
                if (entries[k].may_change) entries[k].category = unclassified;
            }
            return std::current_exception();
        }
    }
    return nullptr;
}

// Newest first, missing times last, equal times in their order.
void sort_newest_first(std::vector<SortEntry>& entries, const std::vector<MessagePtr>& messages,
                       bool times_pack) {
    if (times_pack) {
        std::sort(entries.begin(), entries.end(), [](const SortEntry& a, const SortEntry& b) {
            if (a.time != b.time) return a.time > b.time;
            return a.position < b.position;
        });
        return;
    }
    std::sort(entries.begin(), entries.end(), [&](const SortEntry& a, const SortEntry& b) {
        const DateTime ta = sort_time(*messages[a.position]);
        const DateTime tb = sort_time(*messages[b.position]);
        if (ta != tb) return ta > tb;
        return a.position < b.position;
    });
}

// Room in each category list for its items of this harvest.
void reserve_lists(ContentData& data, const std::vector<SortEntry>& entries) {
    std::array<std::size_t, 5> counts{};
    for (const SortEntry& entry : entries) ++counts[entry.category];
    data.leaves.reserve(data.leaves.size() + counts[guestbook]);
    data.forward.reserve(data.forward.size() + counts[forwarded]);
    data.user_says.reserve(data.user_says.size() + counts[own_post]);
    data.other.reserve(data.other.size() + counts[other_item]);
}

// Moves all_messages into `sorted` in the order of `entries` and appends the classified items to
// their category lists in that order.
void arrange(ContentData& data, const std::vector<SortEntry>& entries,
             std::vector<MessagePtr>& sorted) {
    const std::array<std::vector<MessagePtr>*, 4> lists = {&data.leaves, &data.forward,
                                                           &data.user_says, &data.other};
    for (const SortEntry& entry : entries) {
        if (entry.category != unclassified) {
            lists[entry.category]->push_back(data.all_messages[entry.position]);
        }
        sorted.push_back(std::move(data.all_messages[entry.position]));
    }
    data.all_messages = std::move(sorted);
}

template <class T>
void append_from(std::vector<T>& target, const std::vector<T>& source, std::size_t from) {
    target.insert(target.end(), source.begin() + static_cast<std::ptrdiff_t>(from), source.end());
}

}  // namespace

void clean_content(ContentData& data) {
    const UserPtr login_user = data.now_login_user;
    const char* login_problem = !login_user             ? "没有登录用户"
                                : !login_user->username ? "登录用户没有昵称"
                                                        : nullptr;
    std::optional<Classifier> classifier;
    if (!login_problem) classifier.emplace(login_user, *login_user->username);

    AuthorRanking ranking;
    FriendSet friend_set;
    Walk walk = walk_items(data, classifier ? &*classifier : nullptr, ranking, friend_set);
    data.most_interactive_user = ranking.top();
    // The results' room is taken while nothing has been freed yet: after thousands of small
    // blocks are freed, the allocator sorts them all before it hands out a large one.
    std::vector<MessagePtr> sorted;
    sorted.reserve(walk.kept);
    reserve_lists(data, walk.entries);
    data.friends = friend_set.unique(data.friends);
    const std::exception_ptr failure =
        finish_walk(data.all_messages, walk, classifier ? &*classifier : nullptr);
    sort_newest_first(walk.entries, data.all_messages, walk.times_pack);
    arrange(data, walk.entries, sorted);
    if (failure) std::rethrow_exception(failure);
    if (login_problem && !data.all_messages.empty()) throw std::runtime_error(login_problem);
}

MessagePtr clean_item(const MessagePtr& message, const UserPtr& login_user,
                      std::vector<TextCut>* cuts) {
    if (!has_text(message)) return nullptr;
    const Classifier classifier(login_user, *login_user->username);
    const Classification sorted_into = classifier.classify(*message->content);
    if (!sorted_into.may_change) return nullptr;
    return classifier.edited(message, sorted_into.category, cuts);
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
