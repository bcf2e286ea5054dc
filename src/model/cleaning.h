// Turns a raw harvest into what the views show: the interaction ranking, deduplicated friends and
// items, newest first, each item sorted into guestbook, forwards, own posts or other.
#pragma once

#include <string>
#include <string_view>

#include "model/content_store.h"

namespace kelpmoor {

// Runs every step on `data` and stores each step's result as soon as it is complete, so a failure
// leaves the finished steps (and the items classified so far) in place before it propagates.
// Classifying needs a login user with a name; without one it throws, unless there is nothing to
// classify.
void clean_content(ContentData& data);

// Cleans a snapshot of the store and writes the result back, unless the store was reset meanwhile.
// A failure is reported on the status line after whatever was done has been written back.
void clean_content(ContentStore& store);

// Deletes each non-overlapping occurrence of `needle`, scanning once from left to right without
// rescanning what a deletion joins. Returns whether anything was deleted.
bool remove_every(std::string& text, std::string_view needle);

}  // namespace kelpmoor
