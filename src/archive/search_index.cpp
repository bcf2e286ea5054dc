/*
 * Keeps the full-text index in step with the items table. A C++ function registered with SQLite
 * turns an item's columns into index text, and the SQL here calls it while copying new items. A
 * stored mark, indexed_through, says up to which id this has been done.
 */
#include "archive/search_index.h"

#include <sqlite3.h>

#include "archive/search_text.h"

namespace kelpmoor {
namespace {

std::string_view value_text(sqlite3_value* value) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
    // SQL NULL gives a null pointer and is read as empty text. The text is requested before its
    // byte count because the request may convert the value.
    if (!text) return {};
    return {text, static_cast<std::size_t>(sqlite3_value_bytes(value))};
}

void search_tokens_of(sqlite3_context* context, int, sqlite3_value** values) {
    try {
        // The flag, not the comment's content, decides whether there is a comment: an empty one
        // still adds the line break.
        const std::optional<std::string_view> comment =
            sqlite3_value_int(values[2]) != 0 ? std::optional(value_text(values[1])) : std::nullopt;
        const std::string tokens = search_tokens(searched_text(value_text(values[0]), comment));
        // SQLite must copy the result, since tokens is destroyed when this block ends.
        sqlite3_result_text(context, tokens.data(), static_cast<int>(tokens.size()),
                            SQLITE_TRANSIENT);
    } catch (...) {
        // No exception may pass through SQLite's C code, so each one becomes an SQL error.
        sqlite3_result_error_nomem(context);
    }
}

}  // namespace

std::string searched_text(std::string_view content, std::optional<std::string_view> comment) {
    std::string text(content);
    if (comment) {
        text += '\n';
        text += *comment;
    }
    return text;
}

void add_search_function(SQLite::Database& db) {
    db.createFunction("search_tokens_of", 3, true, nullptr, search_tokens_of);
}

void index_new_items(SQLite::Database& db) {
    // The insert must precede the update, which moves the mark it reads. With the mark at 40 and
    // items up to 43, rows 41 to 43 are added and the mark becomes 43; an empty table gives 0.
    db.exec(
        "INSERT INTO search (rowid, text) SELECT id, search_tokens_of(content, comment_content, "
        "has_comment) FROM items WHERE id > (SELECT indexed_through FROM search_state);"
        "UPDATE search_state SET indexed_through = (SELECT coalesce(max(id), 0) FROM items)");
}

bool index_behind(SQLite::Database& db) {
    return db.execAndGet(
                 "SELECT coalesce(max(id), 0) > (SELECT indexed_through FROM "
                 "search_state) FROM items")
               .getInt() != 0;
}

}  // namespace kelpmoor
