// When two readings of feed items are the same item: the rule that keeps each item of an account
// once in its archive across harvests, and never merges two items.
//
// An item is known by its stable parts: its author's QQ number, its kind, its text and its
// picture address without scheme and host (a 128-bit digest of them, with absent and empty told
// apart). The service serves one picture from several hosts, and the demo's simulator puts its
// port into the host, so the same picture reads "http://a1.host/psb?/x/y" in one harvest and
// "http://a3.host/psb?/x/y" in the next: its path and query name it (the archive keeps the
// address last read). Its author's name, its comment and its display time may change between
// harvests and do not name it.
//
// Items with the same stable parts (two "打卡" posts of one friend) are told apart by time. Each
// reading of a display time stands for a span of moments: "12月15日 21:07" for that minute, a
// date alone for that day, "3天前" for the day before the moment of reading up to the end of the
// calendar day it names, "2小时前" for an hour back, and so on. A reading is the same item as a
// kept item whose span overlaps its own; of several, the nearest. So "3天前" and later
// "12月15日 21:07" are one item, and two "打卡" posts a day apart stay two.
//
// An item whose time could not be read (or that shows none) has no span: it is the same item
// only as a kept item without a span whose display text was exactly the same.
//
// Within one harvest a kept item is claimed by its first reading; a later reading in the same
// harvest is that item again only when its markup is byte for byte the same (a page the feed
// repeated), and another item otherwise.
//
// Limits: an edited text or a changed picture path makes a new item (the old one stays); two
// pictures with one path on two hosts are one picture; two posts with the same parts in the same
// minute, or unreadable times with the same text, are one item; a count back read against a
// wrong clock may miss its item and keep it twice.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/records.h"

namespace kelpmoor {

struct IdentityKey {
    std::uint64_t high = 0;
    std::uint64_t low = 0;

    friend bool operator==(const IdentityKey&, const IdentityKey&) = default;
};

struct IdentityKeyHash {
    std::size_t operator()(const IdentityKey& key) const noexcept {
        return static_cast<std::size_t>(key.low);
    }
};

IdentityKey identity_key(const Message& message);

// The part of a picture address that names the picture: the address from the path on ("/psb?/x"),
// without scheme and host; an address without a host as it is.
std::optional<std::string> picture_identity(const std::optional<std::string>& address);

// Moments in whole seconds since 1970 (of the same calendar, no time zone), both ends included.
struct TimeSpan {
    std::int64_t earliest = 0;
    std::int64_t latest = 0;

    std::int64_t width() const { return latest - earliest; }
    bool overlaps(const TimeSpan& other) const {
        return earliest <= other.latest && other.earliest <= latest;
    }
    // Twice the distance between the spans' middles, which stays whole.
    std::int64_t distance(const TimeSpan& other) const {
        return std::llabs((earliest + latest) - (other.earliest + other.latest));
    }
    friend bool operator==(const TimeSpan&, const TimeSpan&) = default;
};

// The span a reading stands for: the item's time as read and the display text it was read from.
// Nothing when the text shows no time or no form could read it (`time` is then the moment of
// reading).
std::optional<TimeSpan> reading_span(const std::optional<DateTime>& time,
                                     std::string_view display_time, bool readable);

// A 64-bit digest of text (display texts and markup), the same on every platform.
std::uint64_t text_digest(std::string_view text);

// The items an archive keeps, as far as telling a new reading apart needs them.
class ItemIdentities {
  public:
    struct Known {
        std::int64_t id = 0;
        std::optional<TimeSpan> span;
        std::uint64_t display_digest = 0;
    };

    struct Match {
        std::int64_t id = 0;
        bool is_new = false;     // a new item: the caller stores it under `id`
        bool existed = false;    // the item was kept before this harvest
        bool repeated = false;   // the same item again in this harvest (a repeated page)
        bool take_time = false;  // the reading's time replaces the kept one (no wider span)
    };

    // Adds an item kept before this harvest.
    void add_known(const IdentityKey& key, const Known& item);

    // Finds the item of a reading, or makes a new one, and claims it for this harvest. A reading
    // that narrows the item's span (a date for a count back) becomes its span.
    Match match(const IdentityKey& key, const std::optional<TimeSpan>& span,
                std::uint64_t display_digest, std::uint64_t markup_digest);

    std::int64_t next_id() const { return next_id_; }

  private:
    struct Entry {
        Known known;
        bool existed = false;
        bool claimed = false;
        std::uint64_t claim_markup = 0;
    };

    std::unordered_map<IdentityKey, std::vector<Entry>, IdentityKeyHash> items_;
    std::int64_t next_id_ = 1;
};

}  // namespace kelpmoor
