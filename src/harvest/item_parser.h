// Turns the HTML of one feed page into records, item by item, in page order.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "model/records.h"

namespace kelpmoor {

// One parsed feed item with the markup it was read from.
struct FeedItem {
    MessagePtr message;
    UserPtr author;            // null when the item names none
    std::string_view markup;   // the item element's markup, a view into the page's HTML
    std::string display_time;  // the display time's text as written; empty when there is none
};

// Receives each parsed item; returning false stops the parsing of the page.
using FeedItemSink = std::function<bool(const FeedItem& item)>;

// Parses the page and hands every feed item, with its markup, to `sink` in document order,
// reading display times by the clock. Returns the count of display times no form could read.
std::size_t parse_feed_page(std::string_view html, const FeedItemSink& sink);

// Receives each parsed item and its author (null when the item names none). Returning false stops
// the parsing of the page (a cancelled harvest).
using ItemSink = std::function<bool(const MessagePtr& message, const UserPtr& author)>;

// Parses the page and hands every feed item to `sink` in document order. Display times are read
// against `now`. Returns how many display times of the items the sink took no form could read
// (each became the moment of reading).
std::size_t parse_feed_items(std::string_view html, const ItemSink& sink, const DateTime& now);

// The same, reading the clock for each display time.
std::size_t parse_feed_items(std::string_view html, const ItemSink& sink);

}  // namespace kelpmoor
