// The archive's search index over each item's text and comment. A harvest adds its new items to
// the index every few pages rather than with each page: the items committed since are indexed
// when the archive is next opened, so a harvest cut off at any moment leaves nothing unfound.
#pragma once

#include <SQLiteCpp/Database.h>

#include <optional>
#include <string>
#include <string_view>

namespace kelpmoor {

// The text the index holds for an item: its text, and its comment after a line break.
std::string searched_text(std::string_view content, std::optional<std::string_view> comment);

// Makes the index's reading of an item's columns known to `db` as the SQL function
// search_tokens_of(content, comment_content, has_comment).
void add_search_function(SQLite::Database& db);

// Indexes every item above the index's reach and moves the reach to the newest item, within the
// caller's transaction. Needs add_search_function.
void index_new_items(SQLite::Database& db);

// Whether some item lies above the index's reach.
bool index_behind(SQLite::Database& db);

}  // namespace kelpmoor
