/*
 * Answers a query in two stages: search_archive finds the ids of the matching items and puts them
 * in order, and read_hits later loads one page of those ids from the items table. The words split
 * from the query travel with the ids in SearchResults, so the marks of a page come from the same
 * words that selected its items. Where the index matches more loosely than the query was typed,
 * the stored text of each row is checked again before its id is kept. Marks are found in the
 * stored text first and then carried through the cuts that cleaning reports.
 */
#include "archive/archive_search.h"

#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <utility>

#include "archive/stored_time.h"
#include "model/cleaning.h"
#include "model/utf8.h"

namespace kelpmoor {
namespace {

std::optional<std::string> optional_text(SQLite::Statement& row, int column) {
    if (row.isColumnNull(column)) return std::nullopt;
    return row.getColumn(column).getString();
}

// Reads two neighbouring columns, the uin at `column` and the name right after it, so a SELECT
// must list them side by side. A NULL uin gives no user even if a name is stored.
UserPtr optional_user(SQLite::Statement& row, int column) {
    if (row.isColumnNull(column)) return nullptr;
    return std::make_shared<const User>(row.getColumn(column).getString(),
                                        optional_text(row, column + 1));
}

std::optional<DateTime> optional_time(SQLite::Statement& row, int column) {
    if (row.isColumnNull(column)) return std::nullopt;
    return read_stored_time(row.getColumn(column).getText());
}

// The view points into memory SQLite owns: use it before the statement is stepped or reset. The
// text is asked for before its size, since asking for text may convert the value and change its
// byte count.
std::string_view column_text(const SQLite::Column& column) {
    return {column.getText(), static_cast<std::size_t>(column.size())};
}

// A word of one CJK character matches exactly where its token does; any other word is checked
// as typed, since the index also matches it across punctuation or as the start of a longer word.
bool index_decides(const std::vector<std::string>& words) {
    for (const std::string& word : words) {
        const CodePoint point = decode_utf8(word, 0);
        // The first test demands a single code point, the second that its token text is exactly
        // two bytes longer than the word: a three-byte character passes only when its tokens take
        // five bytes.
        if (point.length != word.size() || search_tokens(word).size() != word.size() + 2) {
            return false;
        }
    }
    return true;
}

bool holds_every_word(std::string_view content, std::string_view comment,
                      const std::vector<std::string>& words) {
    for (const std::string& word : words) {
        // Each word is looked for on its own and may stand in either text, so one word in the
        // content and another in the comment still make a match.
        if (find_words(content, {word}).empty() && find_words(comment, {word}).empty()) {
            return false;
        }
    }
    return true;
}

// Where `at` stands after `cut`: a place inside the deleted piece moves to where it was.
std::size_t after_cut(std::size_t at, const TextCut& cut) {
    // With a cut of 3 bytes at 4, place 4 stays, 5 falls inside the piece and becomes 4, and 9
    // becomes 6.
    if (at <= cut.at) return at;
    return at >= cut.at + cut.length ? at - cut.length : cut.at;
}

// The marks moved through the deletions in order; a mark left empty is dropped.
std::vector<TextRange> marks_after(std::vector<TextRange> marks, const std::vector<TextCut>& cuts) {
    for (const TextCut& cut : cuts) {
        std::vector<TextRange> moved;
        for (const TextRange& mark : marks) {
            // Marks 2-5 and 8-10 under a cut of 3 bytes at 5 become 2-5 and 5-7, which touch and
            // are joined to 2-7. A mark wholly inside the cut gets equal ends and goes.
            const TextRange kept{after_cut(mark.begin, cut), after_cut(mark.end, cut)};
            if (kept.begin == kept.end) continue;
            // Marks that a deletion brings together become one, as find_words joins them.
            if (!moved.empty() && moved.back().end >= kept.begin) {
                moved.back().end = std::max(moved.back().end, kept.end);
            } else {
                moved.push_back(kept);
            }
        }
        marks = std::move(moved);
    }
    return marks;
}

// The account as cleaning knows it; null when it has no name, as cleaning then edits nothing.
UserPtr login_user(Archive& archive) {
    ArchiveAccount account = archive.account();
    if (!account.nickname) return nullptr;
    return std::make_shared<const User>(std::move(account.uin), std::move(account.nickname));
}

struct Found {
    std::string time;  // stored text, empty for none
    std::int64_t id;
};

}  // namespace

SearchResults search_archive(Archive& archive, std::string_view query) {
    SearchResults results;
    results.words = search_words(query);
    const std::string expression = search_expression(results.words);
    // The caller still gets the words of the query here, with no ids.
    if (expression.empty()) return results;
    try {
        const bool checked = !index_decides(results.words);
        // The two texts are selected only when they will be checked, so columns 2 and 3 exist only
        // if `checked` is set. The join works because the index stores each item under its id as
        // the rowid.
        SQLite::Statement rows(archive.db(), std::string("SELECT i.id, i.time") +
                                                 (checked ? ", i.content, i.comment_content" : "") +
                                                 " FROM search JOIN items i ON i.id = search.rowid "
                                                 "WHERE search MATCH ?");
        rows.bind(1, expression);
        std::vector<Found> found;
        while (rows.executeStep()) {
            if (checked && !holds_every_word(column_text(rows.getColumn(2)),
                                             column_text(rows.getColumn(3)), results.words)) {
                continue;
            }
            found.push_back({rows.getColumn(1).getString(), rows.getColumn(0).getInt64()});
        }
        // Stored times sort as the times do; the latest archived first among equals.
        std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
            // When just one of the two has no time, the other goes first. Of ids 7 and 9 with the
            // same time, 9 goes first.
            if (a.time.empty() != b.time.empty()) return b.time.empty();
            if (a.time != b.time) return a.time > b.time;
            return a.id > b.id;
        });
        results.item_ids.reserve(found.size());
        for (const Found& hit : found) results.item_ids.push_back(hit.id);
        return results;
    } catch (...) {
        throw_archive_error(archive.path());
    }
}

std::vector<SearchHit> read_hits(Archive& archive, const SearchResults& results, std::size_t first,
                                 std::size_t count) {
    std::vector<SearchHit> hits;
    try {
        const UserPtr login = login_user(archive);
        std::vector<TextCut> cuts;
        SQLite::Statement row(archive.db(),
                              "SELECT content, comment_content, author_uin, author_name, kind, "
                              "time, picture, has_comment, comment_uin, comment_name, "
                              "comment_time FROM items WHERE id = ?");
        // Comparing `i - first` with `count` avoids the sum `first + count`, which could overflow
        // for a huge count. With 50 ids, first 40 and count 20, items 40 to 49 are read; a `first`
        // past the end reads none.
        for (std::size_t i = first; i < results.item_ids.size() && i - first < count; ++i) {
            row.bind(1, results.item_ids[i]);
            if (!row.executeStep()) {
                // An id whose row is gone is left out, so a page can be shorter than asked for.
                // SQLite refuses new bindings on a statement that was stepped and not reset, hence
                // the reset on both ways out of the loop body.
                row.reset();
                continue;
            }
            SearchHit hit;
            hit.item_id = results.item_ids[i];
            hit.content_marks = find_words(column_text(row.getColumn(0)), results.words);
            hit.comment_marks = find_words(column_text(row.getColumn(1)), results.words);
            auto message = std::make_shared<Message>();
            message->content = optional_text(row, 0);
            message->user = optional_user(row, 2);
            message->type = optional_text(row, 4);
            message->time = optional_time(row, 5);
            message->images = optional_text(row, 6);
            // The flag tells a comment without text from no comment at all, which a NULL
            // comment_content alone could not.
            if (row.getColumn(7).getInt() != 0) {
                auto note = std::make_shared<Comment>();
                note->content = optional_text(row, 1);
                note->user = optional_user(row, 8);
                note->time = optional_time(row, 10);
                message->comment = std::move(note);
            }
            hit.message = std::move(message);
            // One vector serves all items, so the cuts of the previous item must go before they
            // could move this item's marks.
            cuts.clear();
            if (login) {
                if (MessagePtr cleaned = clean_item(hit.message, login, &cuts)) {
                    hit.message = std::move(cleaned);
                    // The cuts are applied to the marks of the content only; those of the comment
                    // stay as found. When clean_item returns null, the message and both sets of
                    // marks stay as read.
                    hit.content_marks = marks_after(std::move(hit.content_marks), cuts);
                }
            }
            hits.push_back(std::move(hit));
            row.reset();
        }
        return hits;
    } catch (...) {
        throw_archive_error(archive.path());
    }
}

}  // namespace kelpmoor
