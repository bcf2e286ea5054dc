// Brings an archive's items to the identity rule that leaves the picture's host out
// (item_identity.h): every stored key computed again, and the rows that then name one item merged.
#pragma once

#include <SQLiteCpp/Database.h>

namespace kelpmoor {

// Within the caller's transaction. Two rows are merged when their keys agree, their times are
// the same item's by the rule (overlapping spans, or no span and the same display text), and no
// harvest met both (two items that one harvest told apart stay apart); of several such, a row
// joins the nearest in time. The row first stored stays, with the first and the last sighting of
// both, the newer row's changing parts (name, comment, markup, picture address) and the narrower
// time; the search index follows. Needs add_search_function.
void merge_items_by_identity(SQLite::Database& db);

}  // namespace kelpmoor
