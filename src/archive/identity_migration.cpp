/*
 * Rewrites the key of every item, then folds rows that came to share a key into the one stored
 * first. Sightings are read first, into a list of harvests for each item; the items follow in id
 * order, each taking its new key and joining that key's group. Merging starts only when the groups
 * are whole, and a merge changes both the tables and the Row in memory, so the next row of the
 * group is judged by the merged state. SQLiteCpp throws on an SQL error, which leaves undoing a
 * half-done run to the caller's transaction.
 */
#include "archive/identity_migration.h"

#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "archive/item_identity.h"

namespace kelpmoor {
namespace {

struct Row {
    std::int64_t id = 0;
    std::optional<TimeSpan> span;
    std::string display_time;
    std::int64_t last_seen = 0;
    std::vector<std::int64_t> harvests;  // sorted
};

// NULL stays apart from empty text because the digest does so too: an absent part is absorbed as
// 0, an empty one as 1.
std::optional<std::string> optional_text(SQLite::Statement& row, int column) {
    if (row.isColumnNull(column)) return std::nullopt;
    return row.getColumn(column).getString();
}

bool same_item(const Row& kept, const Row& other) {
    if (kept.span && other.span) {
        if (!kept.span->overlaps(*other.span)) return false;
    } else if (kept.span || other.span || kept.display_time != other.display_time) {
        return false;
    }
    // Harvests {1, 3} and {2, 3} share 3, so that harvest told the two rows apart and they must
    // stay two. set_intersection needs both lists sorted.
    std::vector<std::int64_t> both;
    std::set_intersection(kept.harvests.begin(), kept.harvests.end(), other.harvests.begin(),
                          other.harvests.end(), std::back_inserter(both));
    return both.empty();
}

// Twice the distance between the rows' middles; nothing between rows without a span.
std::int64_t distance(const Row& a, const Row& b) {
    return a.span && b.span ? a.span->distance(*b.span) : 0;
}

}  // namespace

void merge_items_by_identity(SQLite::Database& db) {
    std::unordered_map<std::int64_t, std::vector<std::int64_t>> harvests;
    {
        // DISTINCT leaves one entry for an item that a harvest met several times; the order gives
        // the sorted lists that same_item and set_union rely on.
        SQLite::Statement sightings(db,
                                    "SELECT DISTINCT item, harvest FROM sightings ORDER BY item, "
                                    "harvest");
        while (sightings.executeStep()) {
            harvests[sightings.getColumn(0).getInt64()].push_back(
                sightings.getColumn(1).getInt64());
        }
    }
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::vector<Row>> groups;
    {
        SQLite::Statement items(db,
                                "SELECT id, author_uin, kind, content, picture, span_earliest, "
                                "span_latest, display_time, last_seen FROM items ORDER BY id");
        SQLite::Statement rekey(db, "UPDATE items SET key_high = ?, key_low = ? WHERE id = ?");
        while (items.executeStep()) {
            Message message;
            if (!items.isColumnNull(1)) {
                // The key takes only the uin, so the user's other value stays empty. Without an
                // author the user stays null, which the key counts as absent.
                message.user =
                    std::make_shared<const User>(items.getColumn(1).getString(), std::nullopt);
            }
            message.type = optional_text(items, 2);
            message.content = optional_text(items, 3);
            message.images = optional_text(items, 4);
            const IdentityKey key = identity_key(message);
            Row row;
            row.id = items.getColumn(0).getInt64();
            if (!items.isColumnNull(5) && !items.isColumnNull(6)) {
                row.span = TimeSpan{items.getColumn(5).getInt64(), items.getColumn(6).getInt64()};
            }
            row.display_time = items.getColumn(7).getString();
            row.last_seen = items.getColumn(8).getInt64();
            // An item without sightings gets an empty list here, so no shared harvest can keep it
            // from merging.
            row.harvests = std::move(harvests[row.id]);
            // SQLite integers are signed: a key half from 2^63 up is stored as a negative number
            // with the same bits.
            rekey.bind(1, static_cast<std::int64_t>(key.high));
            rekey.bind(2, static_cast<std::int64_t>(key.low));
            rekey.bind(3, row.id);
            rekey.exec();
            rekey.reset();
            groups[{key.high, key.low}].push_back(std::move(row));
        }
    }
    // The full-text 'delete' must be given the very text that was indexed, so this runs before the
    // comment changes or the row goes. Rows beyond indexed_through are not in the index and are
    // passed over.
    SQLite::Statement unindex(
        db,
        "INSERT INTO search (search, rowid, text) SELECT 'delete', id, search_tokens_of(content, "
        "comment_content, has_comment) FROM items WHERE id IN (?, ?) AND id <= (SELECT "
        "indexed_through FROM search_state)");
    SQLite::Statement index(db,
                            "INSERT INTO search (rowid, text) SELECT id, search_tokens_of(content, "
                            "comment_content, has_comment) FROM items WHERE id = ? AND id <= "
                            "(SELECT indexed_through FROM search_state)");
    // Author number, kind and text are not copied: the rows share a key, so these agree already.
    SQLite::Statement take_latest(
        db,
        "UPDATE items SET (author_name, picture, has_comment, comment_uin, comment_name, "
        "comment_time, comment_content, markup_digest) = (SELECT author_name, picture, "
        "has_comment, comment_uin, comment_name, comment_time, comment_content, markup_digest "
        "FROM items WHERE id = ?1) WHERE id = ?2");
    SQLite::Statement take_markup(
        db, "UPDATE markup SET text = (SELECT text FROM markup WHERE item = ?1) WHERE item = ?2");
    SQLite::Statement take_time(
        db,
        "UPDATE items SET (time, display_time, unreadable, span_earliest, span_latest) = (SELECT "
        "time, display_time, unreadable, span_earliest, span_latest FROM items WHERE id = ?1) "
        "WHERE id = ?2");
    // Reads the row that is about to go, so it must run before drop_item: SQLite's two-argument
    // min and max give NULL when either value is NULL.
    SQLite::Statement seen(
        db,
        "UPDATE items SET first_seen = min(first_seen, (SELECT first_seen FROM items WHERE id = "
        "?1)), last_seen = max(last_seen, (SELECT last_seen FROM items WHERE id = ?1)) WHERE id "
        "= ?2");
    SQLite::Statement move_sightings(db, "UPDATE sightings SET item = ?2 WHERE item = ?1");
    SQLite::Statement drop_item(db, "DELETE FROM items WHERE id = ?1");
    SQLite::Statement drop_markup(db, "DELETE FROM markup WHERE item = ?1");
    const auto run = [](SQLite::Statement& statement, std::int64_t from, std::int64_t into) {
        statement.bind(1, from);
        if (statement.getBindParameterCount() > 1) statement.bind(2, into);
        statement.exec();
        statement.reset();
    };
    for (auto& [key, rows] : groups) {
        if (rows.size() < 2) continue;
        std::vector<Row> kept;
        for (Row& row : rows) {
            // Of several kept rows the row's time fits, the nearest, as a harvest's reading does.
            auto into = kept.end();
            std::int64_t nearest = std::numeric_limits<std::int64_t>::max();
            for (auto k = kept.begin(); k != kept.end(); ++k) {
                if (!same_item(*k, row)) continue;
                const std::int64_t d = distance(*k, row);
                // Strictly less, so a tie stays with the row stored first; between rows without
                // spans the distance is 0.
                if (d < nearest) {
                    into = k;
                    nearest = d;
                }
            }
            if (into == kept.end()) {
                kept.push_back(std::move(row));
                continue;
            }
            unindex.bind(1, into->id);
            unindex.bind(2, row.id);
            unindex.exec();
            unindex.reset();
            // With 4 kept and 7 here, the comment and markup of 7 are copied. Raising the value in
            // memory makes a third row with 5 leave them alone.
            if (row.last_seen > into->last_seen) {
                run(take_latest, row.id, into->id);
                run(take_markup, row.id, into->id);
                into->last_seen = row.last_seen;
            }
            // Apart from which row was seen later: a minute (width 59) replaces a whole day (width
            // 86399), not the reverse. Later rows of the group must then overlap the narrower
            // span.
            if (row.span && into->span && row.span->width() < into->span->width()) {
                run(take_time, row.id, into->id);
                into->span = row.span;
            }
            run(seen, row.id, into->id);
            run(move_sightings, row.id, into->id);
            run(drop_item, row.id, into->id);
            run(drop_markup, row.id, into->id);
            // Indexed again only now that the kept row holds the comment it ends this merge with.
            run(index, into->id, into->id);
            std::vector<std::int64_t> both;
            // {1, 2} and {3} become {1, 2, 3}, so a later row that harvest 3 met stays apart from
            // the merged item too.
            std::set_union(into->harvests.begin(), into->harvests.end(), row.harvests.begin(),
                           row.harvests.end(), std::back_inserter(both));
            into->harvests = std::move(both);
        }
    }
    // New items take the ids after the newest row: a reach beyond it, left by merging the newest
    // row away, would keep them out of the index.
    db.exec(
        "UPDATE search_state SET indexed_through = min(indexed_through, (SELECT coalesce(max(id), "
        "0) FROM items))");
}

}  // namespace kelpmoor
