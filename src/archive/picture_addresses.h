// The pictures of an account worth keeping: every usable picture address of its feed and the
// avatar of every person its harvest names.
#pragma once

#include <string>
#include <vector>

#include "model/content_store.h"

namespace kelpmoor {

// Each address once, in order: the feed's pictures as all_messages holds them, then the avatars
// of the login user, the authors and commenters of the feed and the friends, in the order first
// named.
std::vector<std::string> pictures_to_keep(const ContentData& data);

}  // namespace kelpmoor
