#include "archive/archive_schema.h"

#include <SQLiteCpp/Transaction.h>

#include <array>
#include <string>

#include "archive/identity_migration.h"

namespace kelpmoor {
namespace {

// Step k brings a file of version k to version k + 1. Steps are never edited once released: a
// change is a new step at the end. A step is SQL, or else a function of the program.
struct Step {
    const char* sql;
    void (*run)(SQLite::Database&);
};

constexpr std::array kSteps = {
    // 0 → 1: the account, the harvests, the items and apart from them their markup (so that
    // reading the items stays fast), where each harvest saw each item, and the search index.
    Step{R"sql(
CREATE TABLE account (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    uin TEXT NOT NULL,
    nickname TEXT,
    created TEXT NOT NULL
);
CREATE TABLE harvests (
    id INTEGER PRIMARY KEY,
    mode TEXT NOT NULL,              -- 'full' or 'new_only'
    started TEXT NOT NULL,
    ended TEXT,                      -- NULL while running, or after a crash
    outcome TEXT NOT NULL,           -- running, complete, incomplete, login_expired, stopped, failed
    failed_pages INTEGER NOT NULL DEFAULT 0,
    pages INTEGER NOT NULL DEFAULT 0,
    items INTEGER NOT NULL DEFAULT 0,
    new_items INTEGER NOT NULL DEFAULT 0,
    program_version TEXT NOT NULL
);
CREATE TABLE items (
    id INTEGER PRIMARY KEY,
    key_high INTEGER NOT NULL,       -- digest of the stable parts (item_identity.h)
    key_low INTEGER NOT NULL,
    author_uin TEXT,                 -- NULL: the item names no author
    author_name TEXT,
    kind TEXT,
    time TEXT,                       -- stored_time.h
    content TEXT,
    picture TEXT,
    has_comment INTEGER NOT NULL,
    comment_uin TEXT,
    comment_name TEXT,
    comment_time TEXT,
    comment_content TEXT,
    display_time TEXT NOT NULL,      -- as the feed showed it; '' when it showed none
    unreadable INTEGER NOT NULL,     -- no form could read the display time
    span_earliest INTEGER,           -- the moments the display time stands for
    span_latest INTEGER,
    markup_digest INTEGER NOT NULL,  -- of the markup kept for it
    first_seen INTEGER NOT NULL,     -- harvests.id
    last_seen INTEGER NOT NULL
);
CREATE TABLE markup (
    item INTEGER PRIMARY KEY,        -- items.id
    text TEXT NOT NULL               -- the item's markup as the feed sent it, last seen
);
CREATE TABLE sightings (
    harvest INTEGER NOT NULL,
    position INTEGER NOT NULL,       -- the item's place in that harvest's feed, from 0
    item INTEGER NOT NULL,
    PRIMARY KEY (harvest, position)
) WITHOUT ROWID;
CREATE VIRTUAL TABLE search USING fts5 (
    text, content = '', columnsize = 0, tokenize = 'unicode61 remove_diacritics 0'
);
)sql",
         nullptr},
    // 1 → 2: the kept pictures, each address with the file in the pictures folder that holds
    // its copy (picture_table.h).
    Step{R"sql(
CREATE TABLE pictures (
    address TEXT PRIMARY KEY,
    file TEXT NOT NULL,              -- "{SHA-256 of the bytes}.{extension}"
    kept_at INTEGER NOT NULL         -- seconds since 1970
) WITHOUT ROWID;
)sql",
         nullptr},
    // 2 → 3: how far the search index reaches (search_index.h); every item so far is in it.
    Step{R"sql(
CREATE TABLE search_state (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    indexed_through INTEGER NOT NULL -- items.id: every item up to it is in the index
);
INSERT INTO search_state (id, indexed_through) SELECT 1, coalesce(max(id), 0) FROM items;
)sql",
         nullptr},
    // 3 → 4: the picture's host no longer names an item: the keys computed again and the rows
    // that then name one item merged (identity_migration.h).
    Step{nullptr, merge_items_by_identity},
};

}  // namespace

int archive_schema_version() {
    return static_cast<int>(kSteps.size());
}

void migrate_archive(SQLite::Database& db, int from) {
    for (int version = from; version < archive_schema_version(); ++version) {
        SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
        const Step& step = kSteps[static_cast<std::size_t>(version)];
        if (step.sql) {
            db.exec(step.sql);
        } else {
            step.run(db);
        }
        db.exec("PRAGMA user_version = " + std::to_string(version + 1));
        transaction.commit();
    }
}

}  // namespace kelpmoor
