/*
 * Turns a feed item into a key and a span of moments and matches them against the items already
 * known. identity_key digests the stable parts, reading_span judges from the display text how
 * exact the time is, and ItemIdentities::match searches the entries under the key for one that
 * fits. Items from earlier harvests must go in through add_known before the first match, so that
 * new ids start above theirs. A claim is not released here, so one ItemIdentities object serves
 * one harvest.
 */
#include "archive/item_identity.h"

#include <bit>
#include <cstring>
#include <limits>
#include <string>

#include "archive/stored_time.h"

namespace kelpmoor {
namespace {

constexpr std::int64_t kMinute = 60;
constexpr std::int64_t kHour = 3600;
constexpr std::int64_t kDay = 86400;

// Each step can be undone (a shift with xor, a product with an odd number), so two different
// values never come out the same.
std::uint64_t mix(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// Two independent lanes over the bytes, eight at a time, each mixed at the end: a digest that is
// the same wherever it is computed (std::hash is not).
class Digest {
  public:
    void add(std::string_view bytes) {
        std::size_t at = 0;
        for (; at + 8 <= bytes.size(); at += 8) absorb(whole_word(bytes.data() + at));
        // Eleven bytes give one whole word and a tail of three. A tail has at most seven bytes, so
        // its top byte is free for the 0xff mark, which tells it from a whole word padded with
        // zeros.
        if (at < bytes.size()) absorb(word(bytes.substr(at)) ^ (0xffULL << 56));
        length_ += bytes.size();
    }
    // A part is written as presence, length and bytes, so no two lists of parts read alike.
    void add_part(const std::optional<std::string>& part) {
        // The parts "ab", "c" are led by 3 and 2, but "a", "bc" by 2 and 3; an absent part gives
        // 0, an empty one 1.
        absorb(part ? part->size() + 1 : 0);
        if (part) add(*part);
    }
    IdentityKey key() const {
        return {mix(high_ ^ length_), mix(low_ + 0x632be59bd9b4e019ULL * (length_ + 1))};
    }

  private:
    // Eight bytes as one number, the first byte lowest, on every platform: one load where the
    // machine stores numbers that way.
    static std::uint64_t whole_word(const char* bytes) {
        if constexpr (std::endian::native == std::endian::little) {
            std::uint64_t value;
            // Copied because the text may start at any address, where reading through an integer
            // pointer would be undefined.
            std::memcpy(&value, bytes, sizeof value);
            return value;
        } else {
            return word(std::string_view(bytes, 8));
        }
    }
    // Up to eight bytes as one number, the first byte lowest, on every platform.
    static std::uint64_t word(std::string_view bytes) {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            // The bytes of Chinese text lie above 0x7f; without the unsigned cast, a signed char
            // would fill the upper bits with ones.
            value |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
        }
        return value;
    }
    void absorb(std::uint64_t value) {
        // A product carries bits only upwards, and the rotation brings the high ones down again.
        // Each value goes into the state left by those before it, so order counts.
        high_ = (std::rotl(high_ ^ value, 27) + 0x52dce729) * 0x9e3779b97f4a7c15ULL;
        low_ = (std::rotl(low_ + value * 0xc2b2ae3d27d4eb4fULL, 31)) * 0x165667b19e3779f9ULL;
    }

    // Archives store these digests, so changing a starting value or multiplier would leave stored
    // keys that no new reading of the same item matches.
    std::uint64_t high_ = 0xcbf29ce484222325ULL;
    std::uint64_t low_ = 0x84222325cbf29ce4ULL;
    std::uint64_t length_ = 0;
};

bool has(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// "3天前", "5分钟前": a "前" that does not begin a day word ("前天", "大前天").
bool counts_back(std::string_view text) {
    constexpr std::string_view before = "前";
    constexpr std::string_view day = "天";
    for (auto at = text.find(before); at != std::string_view::npos;
         at = text.find(before, at + before.size())) {
        // A "前" at the very end leaves an empty rest, which is not "天" and so counts. The start is
        // at most the text's size, so substr does not throw.
        if (text.substr(at + before.size(), day.size()) != day) return true;
    }
    return false;
}

std::int64_t day_start(std::int64_t t) {
    // The remainder of a negative number is negative in C++: for t = -1 it is -1, corrected here
    // to 86399, so the day starts at -86400.
    const std::int64_t rest = ((t % kDay) + kDay) % kDay;
    return t - rest;
}

TimeSpan count_back_span(std::int64_t t, std::string_view text) {
    if (has(text, "秒") || has(text, "分")) return {t - 2 * kMinute, t + kMinute};
    if (has(text, "小时") || has(text, "钟头")) return {t - kHour - kMinute, t + kMinute};
    // "3天前" is three whole days back or the third calendar day back: either way, from a day
    // before the moment read up to the end of the day it falls on.
    if (has(text, "天")) return {t - kDay, day_start(t) + kDay - 1};
    // One day more than the longest week, month or year: 8, 32 and 367 days back.
    if (has(text, "周") || has(text, "星期") || has(text, "礼拜")) return {t - 8 * kDay, t + kDay};
    if (has(text, "月")) return {t - 32 * kDay, t + kDay};
    if (has(text, "年")) return {t - 367 * kDay, t + kDay};
    return {t - 2 * kMinute, t + kMinute};
}

}  // namespace

std::optional<std::string> picture_identity(const std::optional<std::string>& address) {
    if (!address) return std::nullopt;
    const std::string_view text(*address);
    std::size_t host = std::string_view::npos;
    if (const auto scheme = text.find("://"); scheme != std::string_view::npos) {
        host = scheme + 3;
    } else if (text.starts_with("//")) {
        host = 2;
    }
    if (host == std::string_view::npos) return address;
    const auto path = text.find_first_of("/?#", host);
    return std::string(path == std::string_view::npos ? std::string_view() : text.substr(path));
}

IdentityKey identity_key(const Message& message) {
    Digest digest;
    digest.add_part(message.user ? std::optional<std::string>(message.user->uin) : std::nullopt);
    digest.add_part(message.type);
    digest.add_part(message.content);
    digest.add_part(picture_identity(message.images));
    return digest.key();
}

std::uint64_t text_digest(std::string_view text) {
    Digest digest;
    digest.add(text);
    return digest.key().low;
}

std::optional<TimeSpan> reading_span(const std::optional<DateTime>& time,
                                     std::string_view display_time, bool readable) {
    if (!time || !readable || display_time.empty()) return std::nullopt;
    const std::int64_t t = seconds_since_epoch(*time);
    if (has(display_time, "刚刚")) return TimeSpan{t - 2 * kMinute, t + kMinute};
    // Asked before the forms below, as "3天前" has no clock time and would otherwise pass for a date
    // and get a single calendar day.
    if (counts_back(display_time)) return count_back_span(t, display_time);
    if (has(display_time, ":") || has(display_time, "：") || has(display_time, "点")) {
        return TimeSpan{t, t + kMinute - 1};
    }
    return TimeSpan{day_start(t), day_start(t) + kDay - 1};
}

void ItemIdentities::add_known(const IdentityKey& key, const Known& item) {
    items_[key].push_back(Entry{item, true, false, 0});
    // Known ids 5 and 9 make the next new id 10, in whatever order they are added.
    if (item.id >= next_id_) next_id_ = item.id + 1;
}

ItemIdentities::Match ItemIdentities::match(const IdentityKey& key,
                                            const std::optional<TimeSpan>& span,
                                            std::uint64_t display_digest,
                                            std::uint64_t markup_digest) {
    std::vector<Entry>& entries = items_[key];
    // Comes before the search by time: with two "打卡" items kept, a repeated page would otherwise
    // claim the second one for the first one's reading.
    for (const Entry& entry : entries) {
        if (entry.claimed && entry.claim_markup == markup_digest) {
            return Match{entry.known.id, false, entry.existed, true, true};
        }
    }
    Entry* best = nullptr;
    std::int64_t best_distance = std::numeric_limits<std::int64_t>::max();
    for (Entry& entry : entries) {
        if (entry.claimed) continue;
        std::int64_t d;
        if (span && entry.known.span) {
            if (!span->overlaps(*entry.known.span)) continue;
            d = span->distance(*entry.known.span);
        } else if (!span && !entry.known.span && entry.known.display_digest == display_digest) {
            d = 0;
        } else {
            continue;
        }
        if (d < best_distance) {
            best = &entry;
            best_distance = d;
        }
    }
    if (!best) {
        const std::int64_t id = next_id_++;
        // Starts out claimed, so another reading in this harvest with different markup cannot join
        // it and gets an id of its own.
        entries.push_back(Entry{Known{id, span, display_digest}, false, true, markup_digest});
        return Match{id, true, false, false, true};
    }
    best->claimed = true;
    best->claim_markup = markup_digest;
    // A kept "3天前" spans more than a day, so a reading to the minute (width 59) replaces it, and a
    // later count back does not widen it again. At equal width the newer reading wins.
    const bool take_time = span && best->known.span && span->width() <= best->known.span->width();
    if (take_time) {
        best->known.span = span;
        best->known.display_digest = display_digest;
    }
    return Match{best->known.id, false, best->existed, false, take_time};
}

}  // namespace kelpmoor
