/*
 * Rebuilds a ContentData from an archive's rows. The account gives the login user, the file's
 * folder gives the save path, the last harvest that ended gives the loss facts, and sightings
 * joined to items give the messages in feed order. Authors and commenters go through the same
 * Users table, so equal ones share a record across the whole load. Columns are read by index, so
 * the SELECT list and the reading loop must change together.
 */
#include "archive/archive_content.h"

#include <SQLiteCpp/Statement.h>

#include <map>
#include <unordered_map>
#include <utility>

#include "archive/stored_time.h"
#include "output/utf8_path.h"

namespace kelpmoor {
namespace {

// One shared record per distinct author: a harvest makes one per item, an archive needs not.
class Users {
  public:
    // Reads the name from the column right after the uin, so a query must keep the two side by
    // side. The key tells a missing name from an empty one: uin 12 gives "12", NUL without a name,
    // and "12", NUL, \1 with an empty one. The same uin under two names therefore gives two
    // records. A null uin gives no user, even if a name is stored.
    UserPtr get(SQLite::Statement& row, int uin_column) {
        if (row.isColumnNull(uin_column)) return nullptr;
        const SQLite::Column uin = row.getColumn(uin_column);
        const SQLite::Column name = row.getColumn(uin_column + 1);
        std::string key(uin.getText(), static_cast<std::size_t>(uin.size()));
        key += '\0';
        if (!name.isNull()) {
            key += '\1';
            key.append(name.getText(), static_cast<std::size_t>(name.size()));
        }
        auto [found, inserted] = users_.try_emplace(std::move(key));
        if (inserted) {
            found->second = std::make_shared<const User>(
                uin.getString(),
                name.isNull() ? std::nullopt : std::optional<std::string>(name.getString()));
        }
        return found->second;
    }

  private:
    std::unordered_map<std::string, UserPtr> users_;
};

std::optional<std::string> optional_text(SQLite::Statement& row, int column) {
    if (row.isColumnNull(column)) return std::nullopt;
    return row.getColumn(column).getString();
}

std::optional<DateTime> optional_time(SQLite::Statement& row, int column) {
    if (row.isColumnNull(column)) return std::nullopt;
    return read_stored_time(row.getColumn(column).getText());
}

}  // namespace

ContentData load_archive_content(Archive& archive) {
    try {
        ContentData data;
        const ArchiveAccount account = archive.account();
        data.now_login_user = std::make_shared<const User>(account.uin, account.nickname);
        data.save_path = path_text(archive.path().parent_path());

        SQLite::Database& db = archive.db();
        // A harvest that is running or was cut off has no end and is passed over, so the facts
        // come from the one that ended before it. With none, the loss keeps its defaults.
        SQLite::Statement last(db,
                               "SELECT outcome, failed_pages FROM harvests WHERE ended IS NOT NULL "
                               "ORDER BY id DESC LIMIT 1");
        if (last.executeStep()) {
            data.loss.session_expired = last.getColumn(0).getString() == "login_expired";
            data.loss.failed_pages = last.getColumn(1).getInt64();
        }

        // An upper bound for the reserve: an item met in harvests 1 and 3 counts twice here, but
        // its last_seen is 3, so the query below lists only the sighting from harvest 3.
        const std::int64_t count = db.execAndGet("SELECT count(*) FROM sightings").getInt64();
        data.all_messages.reserve(static_cast<std::size_t>(count));
        // An item is listed from its last harvest only, as often as that harvest met it.
        SQLite::Statement rows(
            db,
            "SELECT i.author_uin, i.author_name, i.kind, i.time, i.content, i.picture, "
            "i.has_comment, i.comment_uin, i.comment_name, i.comment_time, i.comment_content, "
            "i.unreadable FROM sightings s JOIN items i ON i.id = s.item "
            "WHERE s.harvest = i.last_seen ORDER BY s.harvest DESC, s.position");
        Users users;
        while (rows.executeStep()) {
            auto message = std::make_shared<Message>();
            message->user = users.get(rows, 0);
            message->type = optional_text(rows, 2);
            message->time = optional_time(rows, 3);
            message->content = optional_text(rows, 4);
            message->images = optional_text(rows, 5);
            // The flag decides, not the comment columns: a comment whose user, time and content
            // are all null still becomes an empty Comment.
            if (rows.getColumn(6).getInt() != 0) {
                auto comment = std::make_shared<Comment>();
                comment->user = users.get(rows, 7);
                comment->time = optional_time(rows, 9);
                comment->content = optional_text(rows, 10);
                message->comment = std::move(comment);
            }
            // Counted per listed message, so an unreadable item met twice in its last harvest adds
            // 2.
            if (rows.getColumn(11).getInt() != 0) ++data.unreadable_times;
            // One entry per message, so an author of five messages appears five times; commenters
            // are not added.
            if (message->user) data.friends.push_back(message->user);
            data.all_messages.push_back(std::move(message));
        }
        return data;
    } catch (...) {
        throw_archive_error(archive.path());
    }
}

}  // namespace kelpmoor
