// Turns the HTML of one feed page into records, item by item, in page order.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "model/records.h"

namespace kelpmoor {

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
