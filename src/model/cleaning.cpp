#include "model/cleaning.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/log.h"
#include "model/parallel_parts.h"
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
// into the authors, which outlive the ranking. Each range of the items is counted apart, and the
// ranges' counts are then added in their order.
class AuthorRanking {
  public:
    AuthorRanking() { position_.reserve(1024); }

    // `count` more items from `author`.
    void add(const User& author, std::size_t hash, std::int64_t count = 1) {
        const std::string_view name =
            author.username ? std::string_view(*author.username) : std::string_view{};
        const AuthorKey key{author.uin, name, author.username.has_value(), hash};
        const auto [it, inserted] = position_.try_emplace(key, counts_.size());
        if (inserted) {
            counts_.push_back({&author, hash, count});
        } else {
            counts_[it->second].count += count;
        }
    }

    void add(const AuthorRanking& later) {
        for (const AuthorCount& entry : later.counts_) {
            add(*entry.author, entry.hash, entry.count);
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
        std::size_t hash;
        std::int64_t count;
    };

    std::unordered_map<AuthorKey, std::size_t, StoredHash> position_;
    std::vector<AuthorCount> counts_;
};

// The key an author is counted under: a missing name differs from an empty one.
std::size_t author_hash(const User& author, std::size_t uin_hash) {
    const std::string_view name =
        author.username ? std::string_view(*author.username) : std::string_view{};
    std::size_t hash = uin_hash;
    hash ^= hash_text(name) + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2);
    return author.username ? hash : ~hash;
}

// One entry per uin, at its first position in the list, holding its last object. Each range of
// the list is collected apart, and the ranges are then added in their order.
class FriendSet {
  public:
    FriendSet() { slot_of_uin_.reserve(1024); }

    // The uin once more, at `last`.
    void add(std::string_view uin, std::size_t uin_hash, std::size_t last) {
        const auto [it, inserted] = slot_of_uin_.try_emplace(UinKey{uin, uin_hash}, 0);
        if (inserted) {
            it->second = occurrences_.size();
            occurrences_.push_back({uin, uin_hash, last});
        } else {
            occurrences_[it->second].last = last;
        }
    }

    void add(const FriendSet& later) {
        for (const Occurrence& entry : later.occurrences_) {
            add(entry.uin, entry.hash, entry.last);
        }
    }

    std::vector<UserPtr> unique(const std::vector<UserPtr>& friends) const {
        std::vector<UserPtr> kept;
        kept.reserve(occurrences_.size());
        for (const Occurrence& entry : occurrences_) kept.push_back(friends[entry.last]);
        return kept;
    }

  private:
    struct Occurrence {
        std::string_view uin;
        std::size_t hash;
        std::size_t last;
    };

    std::unordered_map<UinKey, std::size_t, StoredHash> slot_of_uin_;
    std::vector<Occurrence> occurrences_;  // per distinct uin, in order of first occurrence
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

// `no_text` marks a raw item without text, which no list takes.
enum Category : std::uint8_t { guestbook, forwarded, own_post, other_item, unclassified, no_text };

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

// A raw item as the first pass finds it, and then a kept item as sorting needs it. `position`
// is where its text first occurs among the kept items; in the first pass it holds the top half of
// the text's hash.
struct SortEntry {
    std::uint64_t time;  // packed; meaningless when some time of the harvest does not pack
    std::uint32_t position;
    Category category;
    bool may_change;
};

// Cleaning's parts run on this many threads, the calling one included: the items are split into
// that many ranges, and the texts into that many shards by their hash, each shard walked in the
// items' order by one thread.
struct Parts {
    std::size_t count;

    std::size_t shard_of(std::uint32_t text_hash) const {
        // Sixteen bits from the middle of the text's hash, of which a shard fixes only the
        // topmost: its texts still differ in the low bits that its table's slot comes from (for
        // tables of up to a few million slots) and in the high bits its tag comes from.
        return static_cast<std::size_t>(((text_hash >> 8) & 0xFFFF) * count >> 16);
    }
};

// What the first pass learns, each range of the items and of the friends on a thread of its own:
// each item's sort entry, and each range's authors and friends.
struct ItemFacts {
    std::unique_ptr<SortEntry[]> entries;
    std::vector<std::size_t> texts_per_shard;
    std::vector<AuthorRanking> rankings;
    std::vector<FriendSet> friend_sets;
    bool times_pack = true;
};

// Where each range of the items begins in the friends list. The harvest appends each item's
// author to friends beside the item, so a range whose friends line up with its items takes them
// along with the items' authors, while they are at hand. Any split gives the same result; one
// that does not line up only costs reading those friends again.
std::vector<std::size_t> split_friends(const ContentData& data, Parts parts) {
    const std::vector<MessagePtr>& messages = data.all_messages;
    const std::vector<UserPtr>& friends = data.friends;
    std::vector<std::size_t> bounds(parts.count + 1, friends.size());
    bounds[0] = 0;
    constexpr std::size_t items_looked_at = 64;
    constexpr std::size_t friends_looked_at = 4096;  // on each side of an even split
    for (std::size_t part = 1; part < parts.count; ++part) {
        std::size_t start = part_of(friends.size(), part, parts.count).begin;
        const PartRange items = part_of(messages.size(), part, parts.count);
        const User* author = nullptr;
        for (std::size_t i = items.begin; i < std::min(items.end, items.begin + items_looked_at);
             ++i) {
            if (messages[i] && messages[i]->user) {
                author = messages[i]->user.get();
                break;
            }
        }
        const std::size_t to = std::min(friends.size(), start + friends_looked_at);
        for (std::size_t j = start - std::min(start, friends_looked_at); author && j < to; ++j) {
            if (friends[j].get() == author) {
                start = j;
                break;
            }
        }
        bounds[part] = std::max(start, bounds[part - 1]);
    }
    return bounds;
}

ItemFacts learn_items(const ContentData& data, const Classifier* classifier, Parts parts) {
    const std::vector<MessagePtr>& messages = data.all_messages;
    const std::vector<UserPtr>& friends = data.friends;
    const std::size_t n = messages.size();
    ItemFacts facts;
    // Left unset here, so that each range's thread takes the first touch of its pages.
    facts.entries = std::make_unique_for_overwrite<SortEntry[]>(n);
    facts.texts_per_shard.assign(parts.count, 0);
    facts.rankings.resize(parts.count);
    facts.friend_sets.resize(parts.count);
    std::vector<std::vector<std::size_t>> texts_per_shard(parts.count);
    std::vector<char> times_pack(parts.count, 1);
    const std::vector<std::size_t> friend_bounds = split_friends(data, parts);
    run_parts(parts.count, [&](std::size_t part) {
        std::vector<std::size_t> texts(parts.count, 0);
        AuthorRanking& ranking = facts.rankings[part];
        FriendSet& friend_set = facts.friend_sets[part];
        std::size_t next_friend = friend_bounds[part];
        const std::size_t friends_end = friend_bounds[part + 1];
        bool packs = true;
        const PartRange items = part_of(n, part, parts.count);
        for (std::size_t i = items.begin; i < items.end; ++i) {
            SortEntry entry{0, 0, no_text, false};
            if (const Message* message = messages[i].get()) {
                if (const User* author = message->user.get()) {
                    const std::size_t uin_hash = hash_text(author->uin);
                    ranking.add(*author, author_hash(*author, uin_hash));
                    while (next_friend < friends_end && !friends[next_friend]) ++next_friend;
                    if (next_friend < friends_end && friends[next_friend].get() == author) {
                        friend_set.add(author->uin, uin_hash, next_friend++);
                    }
                }
                if (message->content && !message->content->empty()) {
                    const std::string& text = *message->content;
                    entry.position = static_cast<std::uint32_t>(hash_text(text) >> 32);
                    ++texts[parts.shard_of(entry.position)];
                    const auto time = packed_time(sort_time(*message));
                    packs = packs && time.has_value();
                    entry.time = time.value_or(0);
                    const Classification sorted_into = classifier
                                                           ? classifier->classify(text)
                                                           : Classification{unclassified, false};
                    entry.category = sorted_into.category;
                    entry.may_change = sorted_into.may_change;
                }
            }
            facts.entries[i] = entry;
        }
        // The friends that did not line up with the items.
        for (; next_friend < friends_end; ++next_friend) {
            if (const UserPtr& user = friends[next_friend]) {
                friend_set.add(user->uin, hash_text(user->uin), next_friend);
            }
        }
        texts_per_shard[part] = std::move(texts);
        times_pack[part] = packs;
    });
    for (std::size_t part = 0; part < parts.count; ++part) {
        facts.times_pack = facts.times_pack && times_pack[part] != 0;
        for (std::size_t shard = 0; shard < parts.count; ++shard) {
            facts.texts_per_shard[shard] += texts_per_shard[part][shard];
        }
    }
    return facts;
}

// The texts whose hashes fall into one shard, in order of first occurrence, each with the index
// of its first item and of its last, whose object is kept.
struct TextOccurrences {
    std::uint32_t first;
    std::uint32_t last;
};

std::vector<TextOccurrences> walk_shard(const std::vector<MessagePtr>& messages,
                                        const ItemFacts& facts, Parts parts, std::size_t shard) {
    const std::size_t expected = facts.texts_per_shard[shard];
    TextPositions positions(expected);
    std::vector<TextOccurrences> texts;
    texts.reserve(expected);
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const SortEntry& entry = facts.entries[i];
        if (entry.category == no_text || parts.shard_of(entry.position) != shard) continue;
        // The table takes its slot from the low bits and its tag from the high ones.
        const std::uint64_t hash = std::uint64_t{entry.position} << 32 | entry.position;
        const std::string& text = *messages[i]->content;
        const std::size_t next = texts.size();
        const std::size_t found = positions.find_or_add(hash, next, [&](std::size_t at) {
            return *messages[texts[at].first]->content == text;
        });
        if (found == next) {
            texts.push_back({static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(i)});
        } else {
            texts[found].last = static_cast<std::uint32_t>(i);
        }
    }
    return texts;
}

// Moves the kept items to the front of all_messages in the order of their texts' first
// occurrences, each the object of its text's last occurrence, and makes their sort entries of
// the first pass's, in place. Items move by swapping, so every item stays in all_messages.
// Returns the number of kept items.
std::size_t gather_kept(std::vector<MessagePtr>& messages, SortEntry* entries,
                        const std::vector<std::vector<TextOccurrences>>& shards) {
    std::vector<std::size_t> next(shards.size(), 0);
    std::size_t kept = 0;
    for (;;) {
        // The shard whose next text comes first.
        std::size_t from = shards.size();
        std::uint32_t first = UINT32_MAX;
        for (std::size_t s = 0; s < shards.size(); ++s) {
            if (next[s] < shards[s].size() && shards[s][next[s]].first < first) {
                from = s;
                first = shards[s][next[s]].first;
            }
        }
        if (from == shards.size()) return kept;
        const TextOccurrences text = shards[from][next[from]++];
        // Nothing at or after the first occurrence has been overwritten yet.
        entries[kept] = {entries[text.last].time, static_cast<std::uint32_t>(kept),
                         entries[text.first].category, entries[text.first].may_change};
        if (kept != text.last) std::swap(messages[kept], messages[text.last]);
        ++kept;
    }
}

// Lets go of the items that were not kept (those after the first `kept`) and of the friends list
// as it was, and maps the pages of the room taken for the results, each part on a thread of its
// own.
void let_go_and_map(std::vector<MessagePtr>& messages, std::size_t kept,
                    std::vector<UserPtr>& old_friends,
                    const std::array<std::vector<MessagePtr>*, 5>& results, Parts parts) {
    run_parts(parts.count, [&](std::size_t part) {
        const PartRange dropped = part_of(messages.size() - kept, part, parts.count);
        for (std::size_t k = kept + dropped.begin; k < kept + dropped.end; ++k) messages[k].reset();
        const PartRange users = part_of(old_friends.size(), part, parts.count);
        for (std::size_t j = users.begin; j < users.end; ++j) old_friends[j].reset();
        for (std::vector<MessagePtr>* result : results) {
            map_pages(result->data() + result->size(),
                      (result->capacity() - result->size()) * sizeof(MessagePtr), part,
                      parts.count);
        }
    });
    messages.resize(kept);
}

// Replaces each kept item that its category edits by the edited copy, each range on a thread of
// its own. Whatever fails (out of memory) leaves that item and every later one of its range that
// may change unclassified, and the first such failure is returned.
std::exception_ptr edit_kept(std::vector<MessagePtr>& messages, SortEntry* entries,
                             const Classifier* classifier, Parts parts) {
    std::vector<std::exception_ptr> failures(parts.count);
    run_parts(parts.count, [&](std::size_t part) {
        const PartRange range = part_of(messages.size(), part, parts.count);
        for (std::size_t k = range.begin; k < range.end; ++k) {
            if (!entries[k].may_change) continue;
            try {
                if (MessagePtr edited = classifier->edited(messages[k], entries[k].category)) {
                    messages[k] = std::move(edited);
                }
            } catch (...) {
                for (; k < range.end; ++k) {
                    if (entries[k].may_change) entries[k].category = unclassified;
                }
                failures[part] = std::current_exception();
                return;
            }
        }
    });
    for (const std::exception_ptr& failure : failures) {
        if (failure) return failure;
    }
    return nullptr;
}

bool newer(const SortEntry& a, const SortEntry& b) {
    if (a.time != b.time) return a.time > b.time;
    return a.position < b.position;
}

// A sorted stretch of entries.
struct Run {
    const SortEntry* begin;
    const SortEntry* end;
};

// Sorts the entries newest first, missing times last, equal times in their order: with packed
// times each range on a thread of its own, into one run per range, which the arranging merges.
std::vector<Run> sort_runs(SortEntry* entries, std::size_t count,
                           const std::vector<MessagePtr>& messages, bool times_pack, Parts parts) {
    if (!times_pack) {
        std::sort(entries, entries + count, [&](const SortEntry& a, const SortEntry& b) {
            const DateTime ta = sort_time(*messages[a.position]);
            const DateTime tb = sort_time(*messages[b.position]);
            if (ta != tb) return ta > tb;
            return a.position < b.position;
        });
        return {{entries, entries + count}};
    }
    std::vector<Run> runs;
    for (std::size_t part = 0; part < parts.count; ++part) {
        const PartRange range = part_of(count, part, parts.count);
        runs.push_back({entries + range.begin, entries + range.end});
    }
    run_parts(parts.count, [&](std::size_t part) {
        const PartRange range = part_of(count, part, parts.count);
        std::sort(entries + range.begin, entries + range.end, newer);
    });
    return runs;
}

// A part of the sorted order: a stretch of each run, and where the part begins in the order.
struct OrderPart {
    std::vector<Run> stretches;
    std::size_t at = 0;
};

// Splits the merged order of the runs into parts of about equal size, at entries of the runs
// (keys are unique, so each entry falls into one part).
std::vector<OrderPart> split_order(const std::vector<Run>& runs, Parts parts) {
    std::vector<OrderPart> split(parts.count);
    if (runs.size() == 1) {
        const auto count = static_cast<std::size_t>(runs[0].end - runs[0].begin);
        for (std::size_t part = 0; part < parts.count; ++part) {
            const PartRange range = part_of(count, part, parts.count);
            split[part] = {{{runs[0].begin + range.begin, runs[0].begin + range.end}}, range.begin};
        }
        return split;
    }
    // Bounds from evenly spaced samples of every run.
    constexpr std::size_t samples_per_run = 64;
    std::vector<SortEntry> samples;
    for (const Run& run : runs) {
        const auto size = static_cast<std::size_t>(run.end - run.begin);
        for (std::size_t k = 0; k < samples_per_run && size > 0; ++k) {
            samples.push_back(run.begin[k * size / samples_per_run]);
        }
    }
    std::sort(samples.begin(), samples.end(), newer);
    std::vector<const SortEntry*> from(runs.size());
    for (std::size_t r = 0; r < runs.size(); ++r) from[r] = runs[r].begin;
    std::size_t at = 0;
    for (std::size_t part = 0; part < parts.count; ++part) {
        const bool last = part + 1 == parts.count || samples.empty();
        const std::size_t bound = (part + 1) * samples.size() / parts.count;
        split[part].at = at;
        for (std::size_t r = 0; r < runs.size(); ++r) {
            const SortEntry* to =
                last ? runs[r].end : std::lower_bound(from[r], runs[r].end, samples[bound], newer);
            split[part].stretches.push_back({from[r], to});
            at += static_cast<std::size_t>(to - from[r]);
            from[r] = to;
        }
    }
    return split;
}

// Calls `take` for each entry of the stretches in their merged order.
template <class Take>
void merge_stretches(std::vector<Run> stretches, Take&& take) {
    for (;;) {
        Run* newest = nullptr;
        for (Run& stretch : stretches) {
            if (stretch.begin != stretch.end &&
                (newest == nullptr || newer(*stretch.begin, *newest->begin))) {
                newest = &stretch;
            }
        }
        if (newest == nullptr) return;
        take(*newest->begin++);
    }
}

// Moves all_messages into `sorted` in the sorted order and appends the classified items to their
// category lists in that order, each part of the order on a thread of its own.
void arrange(ContentData& data, const std::vector<OrderPart>& order, std::size_t count,
             std::vector<MessagePtr>& sorted, Parts parts) {
    const std::array<std::vector<MessagePtr>*, 4> lists = {&data.leaves, &data.forward,
                                                           &data.user_says, &data.other};
    // Where each part's items of each category go.
    std::vector<std::array<std::size_t, 4>> at(parts.count);
    run_parts(parts.count, [&](std::size_t part) {
        std::array<std::size_t, 4> counts{};
        for (const Run& stretch : order[part].stretches) {
            for (const SortEntry* entry = stretch.begin; entry != stretch.end; ++entry) {
                if (entry->category < unclassified) ++counts[entry->category];
            }
        }
        at[part] = counts;
    });
    for (std::size_t list = 0; list < lists.size(); ++list) {
        std::size_t end = lists[list]->size();
        for (std::size_t part = 0; part < parts.count; ++part) {
            end += std::exchange(at[part][list], end);
        }
        lists[list]->resize(end);
    }
    sorted.resize(count);
    std::vector<MessagePtr>& messages = data.all_messages;
    run_parts(parts.count, [&](std::size_t part) {
        std::array<std::size_t, 4>& next = at[part];
        std::size_t j = order[part].at;
        merge_stretches(order[part].stretches, [&](const SortEntry& entry) {
            if (entry.category < unclassified) {
                (*lists[entry.category])[next[entry.category]++] = messages[entry.position];
            }
            sorted[j++] = std::move(messages[entry.position]);
        });
    });
    data.all_messages = std::move(sorted);
}

template <class T>
void append_from(std::vector<T>& target, const std::vector<T>& source, std::size_t from) {
    target.insert(target.end(), source.begin() + static_cast<std::ptrdiff_t>(from), source.end());
}

}  // namespace

void clean_content(ContentData& data) {
    // A small harvest is done before threads would have started.
    constexpr std::size_t items_for_threads = 20'000;
    constexpr std::size_t most_threads = 4;
    clean_content(data,
                  data.all_messages.size() < items_for_threads ? 1 : idle_threads(most_threads));
}

void clean_content(ContentData& data, std::size_t threads) {
    const UserPtr login_user = data.now_login_user;
    const char* login_problem = !login_user             ? "没有登录用户"
                                : !login_user->username ? "登录用户没有昵称"
                                                        : nullptr;
    std::optional<Classifier> classifier;
    if (!login_problem) classifier.emplace(login_user, *login_user->username);
    const Classifier* classify = classifier ? &*classifier : nullptr;
    const Parts parts{std::max<std::size_t>(threads, 1)};
    if (data.all_messages.size() >= UINT32_MAX) {
        throw std::length_error("too many items to deduplicate");
    }

    // Every record is read in the first pass, on all threads; the rest reads what it learnt.
    ItemFacts facts = learn_items(data, classify, parts);
    std::vector<std::vector<TextOccurrences>> shards(parts.count);
    run_parts(parts.count, [&](std::size_t shard) {
        shards[shard] = walk_shard(data.all_messages, facts, parts, shard);
    });
    for (std::size_t part = 1; part < parts.count; ++part) {
        facts.rankings[0].add(facts.rankings[part]);
        facts.friend_sets[0].add(facts.friend_sets[part]);
    }
    data.most_interactive_user = facts.rankings[0].top();
    std::vector<UserPtr> old_friends = facts.friend_sets[0].unique(data.friends);
    std::swap(data.friends, old_friends);

    SortEntry* entries = facts.entries.get();
    const std::size_t kept = gather_kept(data.all_messages, entries, shards);
    // The results' room is taken while nothing has been freed yet: after thousands of small
    // blocks are freed, the allocator sorts them all before it hands out a large one.
    std::vector<MessagePtr> sorted;
    sorted.reserve(kept);
    std::array<std::size_t, 4> counts{};
    for (std::size_t k = 0; k < kept; ++k) {
        if (entries[k].category < unclassified) ++counts[entries[k].category];
    }
    data.leaves.reserve(data.leaves.size() + counts[guestbook]);
    data.forward.reserve(data.forward.size() + counts[forwarded]);
    data.user_says.reserve(data.user_says.size() + counts[own_post]);
    data.other.reserve(data.other.size() + counts[other_item]);

    let_go_and_map(data.all_messages, kept, old_friends,
                   {&sorted, &data.leaves, &data.forward, &data.user_says, &data.other}, parts);
    const std::exception_ptr failure = edit_kept(data.all_messages, entries, classify, parts);
    const std::vector<Run> runs =
        sort_runs(entries, kept, data.all_messages, facts.times_pack, parts);
    arrange(data, split_order(runs, parts), kept, sorted, parts);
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
