#include "archive/archive_search.h"

#include <SQLiteCpp/Statement.h>

#include "archive/stored_time.h"

namespace kelpmoor {
namespace {

std::optional<std::string> optional_text(SQLite::Statement& row, int column) {
    if (row.isColumnNull(column)) return std::nullopt;
    return row.getColumn(column).getString();
}

UserPtr optional_user(SQLite::Statement& row, int column) {
    if (row.isColumnNull(column)) return nullptr;
    return std::make_shared<const User>(row.getColumn(column).getString(),
                                        optional_text(row, column + 1));
}

std::optional<DateTime> optional_time(SQLite::Statement& row, int column) {
    if (row.isColumnNull(column)) return std::nullopt;
    return read_stored_time(row.getColumn(column).getText());
}

}  // namespace

std::vector<SearchHit> search_archive(Archive& archive, std::string_view query) {
    const std::vector<std::string> words = search_words(query);
    const std::string expression = search_expression(words);
    if (expression.empty()) return {};
    try {
        // The index narrows the items down; the words themselves, as typed, decide.
        SQLite::Statement rows(
            archive.db(),
            "SELECT i.id, i.content, i.comment_content, i.author_uin, i.author_name, i.kind, "
            "i.time, i.picture, i.has_comment, i.comment_uin, i.comment_name, i.comment_time "
            "FROM search JOIN items i ON i.id = search.rowid WHERE search MATCH ? "
            "ORDER BY i.time IS NULL, i.time DESC, i.id DESC");
        rows.bind(1, expression);
        std::vector<SearchHit> hits;
        while (rows.executeStep()) {
            const SQLite::Column content = rows.getColumn(1);
            const SQLite::Column comment = rows.getColumn(2);
            const std::string_view content_text(content.getText(),
                                                static_cast<std::size_t>(content.size()));
            const std::string_view comment_text(comment.getText(),
                                                static_cast<std::size_t>(comment.size()));
            bool every_word = true;
            for (const std::string& word : words) {
                if (find_words(content_text, {word}).empty() &&
                    find_words(comment_text, {word}).empty()) {
                    every_word = false;
                    break;
                }
            }
            if (!every_word) continue;
            SearchHit hit;
            hit.item_id = rows.getColumn(0).getInt64();
            hit.content_marks = find_words(content_text, words);
            hit.comment_marks = find_words(comment_text, words);
            auto message = std::make_shared<Message>();
            message->content = optional_text(rows, 1);
            message->user = optional_user(rows, 3);
            message->type = optional_text(rows, 5);
            message->time = optional_time(rows, 6);
            message->images = optional_text(rows, 7);
            if (rows.getColumn(8).getInt() != 0) {
                auto note = std::make_shared<Comment>();
                note->content = optional_text(rows, 2);
                note->user = optional_user(rows, 9);
                note->time = optional_time(rows, 11);
                message->comment = std::move(note);
            }
            hit.message = std::move(message);
            hits.push_back(std::move(hit));
        }
        return hits;
    } catch (...) {
        throw_archive_error(archive.path());
    }
}

}  // namespace kelpmoor
