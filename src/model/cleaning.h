// Turns a raw harvest into what the views show: the interaction ranking, deduplicated friends and
// items, newest first, each item sorted into guestbook, forwards, own posts or other.
#pragma once

#include <cstddef>
#include <vector>

#include "model/content_store.h"
#include "model/text_search.h"

namespace kelpmoor {

// Runs every step on `data` and stores each step's result as soon as it is complete, so a failure
// leaves the finished steps (and the items classified so far) in place before it propagates.
// Classifying needs a login user with a name; without one it throws, unless there is nothing to
// classify.
void clean_content(ContentData& data);

// The same with at most `threads` threads, the calling one included; the overload above takes as
// many as the load leaves cores idle, for a harvest large enough to gain from them. The result
// does not depend on the number.
void clean_content(ContentData& data, std::size_t threads);

// The edit cleaning makes to one item for `login_user`, who has a name: the item as the lists show
// it, or null when cleaning leaves it as it is. Each deletion from its text is appended to `cuts`
// when given, in the order made.
MessagePtr clean_item(const MessagePtr& message, const UserPtr& login_user,
                      std::vector<TextCut>* cuts = nullptr);

// Cleans a snapshot of the store and writes the result back, unless the store was reset meanwhile.
// A failure is reported on the status line after whatever was done has been written back.
void clean_content(ContentStore& store);

}  // namespace kelpmoor
