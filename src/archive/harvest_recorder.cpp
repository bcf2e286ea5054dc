/*
 * Records a harvest with two threads: the caller's thread identifies the items of a page, and a
 * writer thread puts the pages into the database. record_page matches in memory, queues the page
 * and returns its answer without waiting for the page to be written; write_pages takes pages in
 * order, and write_page stores each in one transaction. The queue, the closing and writing flags
 * and the failure are shared under mutex_, with changed_ announcing their changes. The database
 * belongs to the writer from the end of the constructor until stop_writing has joined it, after
 * which finish indexes the rest and closes the harvest's row.
 */
#include "archive/harvest_recorder.h"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <cstdlib>
#include <vector>

#include "archive/search_index.h"
#include "archive/search_text.h"
#include "archive/stored_time.h"
#include "harvest/display_time.h"
#include "model/log.h"
#include "model/version.h"

namespace kelpmoor {
namespace {

// Pages handed over and not yet written, at most: the harvest waits beyond that.
constexpr std::size_t kMostPagesWaiting = 32;

// The new items of this many pages join the search index at once: each addition writes a segment
// of the index that later additions merge, so adding page by page would cost several times more.
constexpr std::int64_t kPagesPerIndexing = 20;

const char* mode_name(HarvestMode mode) {
    return mode == HarvestMode::full ? "full" : "new_only";
}

// These words are stored in harvests.outcome, and load_identities selects on 'complete': changing
// that word would make earlier complete harvests stop counting.
const char* ending_name(RecordedEnding ending) {
    switch (ending) {
        case RecordedEnding::complete:
            return "complete";
        case RecordedEnding::incomplete:
            return "incomplete";
        case RecordedEnding::login_expired:
            return "login_expired";
        case RecordedEnding::stopped:
            return "stopped";
        case RecordedEnding::failed:
            break;
    }
    return "failed";
}

// The view points into the optional's own string, which must outlive it.
std::string_view text_of(const std::optional<std::string>& text) {
    return text ? std::string_view(*text) : std::string_view();
}

// The text the search index holds for an item.
std::string searched_text(const Message& message) {
    // The qualifier is needed: inside this function the unqualified name finds the one-argument
    // function itself and hides the one in kelpmoor. A comment without text is passed as present
    // but empty, unlike no comment.
    return kelpmoor::searched_text(
        text_of(message.content),
        message.comment ? std::optional(text_of(message.comment->content)) : std::nullopt);
}

// Whether no form reads the display time: the item then took the moment of reading.
bool unreadable_time(const Message& message, std::string_view display_time,
                     const DateTime& read_at) {
    // An item without a time, or without a display time to read, does not count as unreadable.
    if (!message.time || display_time.empty()) return false;
    std::string text(display_time);
    for (auto at = text.find("\xC2\xA0"); at != std::string::npos; at = text.find("\xC2\xA0", at)) {
        // The two bytes are a no-break space in UTF-8. Each becomes one plain space, so the text
        // shrinks by a byte and the search goes on from the same place.
        text.replace(at, 2, " ");
    }
    return !read_time_strings(text, read_at).has_value();
}

// Binds the text where it lies, NULL for none: it must stay until the statement has run.
void bind_optional(SQLite::Statement& statement, int index,
                   const std::optional<std::string>* text) {
    if (text && *text) {
        statement.bindNoCopy(index, **text);
    } else {
        // A reset keeps the old bindings, so NULL has to be bound explicitly or the value of the
        // previous item would be written again.
        statement.bind(index);
    }
}

void bind_time(SQLite::Statement& statement, int index, const std::optional<DateTime>& time) {
    if (time) {
        statement.bind(index, stored_time(*time));
    } else {
        statement.bind(index);
    }
}

// Fills `index` with the uin and `index + 1` with the name. Both are bound without a copy, so
// someone must hold the user until the statement has run.
void bind_user(SQLite::Statement& statement, int index, const UserPtr& user) {
    if (user) {
        statement.bindNoCopy(index, user->uin);
        bind_optional(statement, index + 1, &user->username);
    } else {
        statement.bind(index);
        statement.bind(index + 1);
    }
}

void bind_span(SQLite::Statement& statement, int index, const std::optional<TimeSpan>& span) {
    if (span) {
        statement.bind(index, span->earliest);
        statement.bind(index + 1, span->latest);
    } else {
        statement.bind(index);
        statement.bind(index + 1);
    }
}

std::string_view column_text(const SQLite::Column& column) {
    return {column.getText(), static_cast<std::size_t>(column.size())};
}

void bind_text(SQLite::Statement& statement, int index, std::string_view text) {
    // The size goes along because the view lies in the middle of a page's joined text, with no
    // terminator at its end. The bytes must stay in place until the statement has run.
    statement.bindNoCopy(index, text.data(), static_cast<int>(text.size()));
}

void run(SQLite::Statement& statement) {
    // The reset makes the statement ready for the next bindings. If exec throws, it is skipped,
    // which does no harm as no page is written after a failure.
    statement.exec();
    statement.reset();
}

}  // namespace

// The statements of the writer, prepared once and reused for every page. The numbers in
// write_page's bind calls follow the order of the question marks here, so a column added in the
// middle shifts all those after it.
struct HarvestRecorder::Statements {
    explicit Statements(SQLite::Database& db)
        : insert_item(db,
                      "INSERT INTO items (id, key_high, key_low, author_uin, author_name, kind, "
                      "time, content, picture, has_comment, comment_uin, comment_name, "
                      "comment_time, comment_content, display_time, unreadable, span_earliest, "
                      "span_latest, markup_digest, first_seen, last_seen) VALUES (?, ?, ?, ?, ?, "
                      "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
          update_latest(db,
                        "UPDATE items SET author_name = ?, has_comment = ?, comment_uin = ?, "
                        "comment_name = ?, comment_time = ?, comment_content = ?, "
                        "markup_digest = ?, last_seen = ?, picture = ? WHERE id = ?"),
          set_markup(db, "INSERT OR REPLACE INTO markup (item, text) VALUES (?, ?)"),
          update_time(db,
                      "UPDATE items SET time = ?, display_time = ?, unreadable = ?, "
                      "span_earliest = ?, span_latest = ? WHERE id = ?"),
          insert_sighting(db, "INSERT INTO sightings (harvest, position, item) VALUES (?, ?, ?)"),
          index_text(db, "INSERT INTO search (rowid, text) VALUES (?, ?)"),
          unindex_text(db, "INSERT INTO search (search, rowid, text) VALUES ('delete', ?, ?)"),
          indexed_text(db, "SELECT content, comment_content, has_comment FROM items WHERE id = ?"),
          count_harvest(db,
                        "UPDATE harvests SET pages = ?, items = ?, new_items = ? WHERE id = ?") {}

    SQLite::Statement insert_item;
    SQLite::Statement update_latest;
    SQLite::Statement set_markup;
    SQLite::Statement update_time;
    SQLite::Statement insert_sighting;
    SQLite::Statement index_text;
    // FTS5 keeps no check of its own on this 'delete' command: it must be given the same text the
    // entry was made from, or the index no longer agrees with its rows.
    SQLite::Statement unindex_text;
    SQLite::Statement indexed_text;
    SQLite::Statement count_harvest;
};

HarvestRecorder::HarvestRecorder(std::unique_ptr<Archive> archive, HarvestMode mode)
    : archive_(std::move(archive)) {
    try {
        SQLite::Database& db = archive_->db();
        load_identities();
        // With a next id of 101 both start at 100: items up to 100 count as indexed, and those
        // from 101 on wait for index_written.
        indexed_through_ = newest_written_ = identities_.next_id() - 1;
        SQLite::Statement insert(db,
                                 "INSERT INTO harvests (mode, started, outcome, program_version) "
                                 "VALUES (?, ?, 'running', ?)");
        insert.bind(1, mode_name(mode));
        insert.bind(2, stored_time(local_now()));
        insert.bind(3, std::string(kVersion));
        insert.exec();
        // Must be read before anything else is inserted through this connection.
        harvest_id_ = db.getLastInsertRowid();
        statements_ = std::make_unique<Statements>(db);
    } catch (...) {
        throw_archive_error(archive_->path());
    }
    // Started last, when everything the writer uses is in place. A failure above leaves the
    // constructor with no thread running.
    writer_ = std::thread([this] { write_pages(); });
}

// A harvest that never finished leaves its row "running": it reads as cut off.
HarvestRecorder::~HarvestRecorder() {
    stop_writing();
}

void HarvestRecorder::stop_writing() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex so the writer cannot miss it between testing its condition and going
        // to sleep. Pages already queued are still written before the thread ends.
        closing_ = true;
    }
    changed_.notify_all();
    // finish() and then the destructor both come here; the second time there is no thread left to
    // join.
    if (writer_.joinable()) writer_.join();
}

void HarvestRecorder::load_identities() {
    SQLite::Statement query(archive_->db(),
                            "SELECT id, key_high, key_low, span_earliest, span_latest, "
                            "display_time, content, comment_content, has_comment, markup_digest "
                            "FROM items");
    while (query.executeStep()) {
        ItemIdentities::Known known;
        known.id = query.getColumn(0).getInt64();
        // SQLite integers are signed, so the unsigned halves of the key are stored as the same 64
        // bits and cast back: the largest unsigned value is stored as -1.
        const IdentityKey key{static_cast<std::uint64_t>(query.getColumn(1).getInt64()),
                              static_cast<std::uint64_t>(query.getColumn(2).getInt64())};
        // A span counts only with both ends; otherwise the item has none.
        if (!query.isColumnNull(3) && !query.isColumnNull(4)) {
            known.span = TimeSpan{query.getColumn(3).getInt64(), query.getColumn(4).getInt64()};
        }
        const SQLite::Column display = query.getColumn(5);
        known.display_digest = text_digest(std::string_view(display.getText(), display.size()));
        const SQLite::Column content = query.getColumn(6);
        const SQLite::Column comment = query.getColumn(7);
        const bool commented = query.getColumn(8).getInt() != 0;
        // The digest is taken of the text put together as write_page does it, so an item whose
        // texts did not change compares equal there and its index entry is left alone.
        kept_[known.id] =
            Kept{text_digest(searched_text(
                     std::string_view(content.getText(), content.size()),
                     commented ? std::optional(std::string_view(comment.getText(), comment.size()))
                               : std::nullopt)),
                 static_cast<std::uint64_t>(query.getColumn(9).getInt64())};
        identities_.add_known(key, known);
    }
    // Only items seen by a complete harvest may end a new-only one. An item known from a harvest
    // that was cut off does not show that everything older was reached too.
    SQLite::Statement complete(archive_->db(),
                               "SELECT DISTINCT s.item FROM sightings s JOIN harvests h "
                               "ON h.id = s.harvest WHERE h.outcome = 'complete'");
    while (complete.executeStep()) completely_harvested_.insert(complete.getColumn(0).getInt64());
}

PageRecord HarvestRecorder::record_page(std::span<const ArchivedItem> items,
                                        const DateTime& read_at) {
    PageRecord record;
    QueuedPage page;
    page.items.reserve(items.size());
    std::size_t text_size = 0;
    for (const ArchivedItem& item : items)
        text_size += item.markup.size() + item.display_time.size();
    // The texts of the page are joined in one string, whose full size is summed first so that it
    // need not grow.
    page.texts.reserve(text_size);
    for (const ArchivedItem& item : items) {
        const Message& message = *item.message;
        Reading reading;
        reading.key = identity_key(message);
        reading.unreadable = unreadable_time(message, item.display_time, read_at);
        reading.span = reading_span(message.time, item.display_time, !reading.unreadable);
        reading.markup_digest = text_digest(item.markup);
        reading.match = identities_.match(reading.key, reading.span, text_digest(item.display_time),
                                          reading.markup_digest);
        if (!reading.match.existed && !reading.match.repeated) ++record.new_items;
        // Items keep offsets into the joined text and not views, so the page can be moved into the
        // queue. If the first item has 100 bytes of markup and 5 of display time, the second
        // starts at 105.
        page.items.push_back(QueuedItem{item.message, page.texts.size(), item.markup.size(),
                                        item.display_time.size(), reading});
        page.texts += item.markup;
        page.texts += item.display_time;
    }
    // Looks at the last item alone: a known item further up, with an unknown one at the end, does
    // not end the harvest. An empty page gives false.
    record.reached_known = !page.items.empty() && page.items.back().reading.match.existed &&
                           completely_harvested_.contains(page.items.back().reading.match.id);
    std::unique_lock lock(mutex_);
    // After a failure the page is dropped, but its record is still returned, so the answer about
    // known items does not depend on the writing.
    if (!failure_.empty() || closing_) return record;
    // This wait ends even after a failure, because the writer goes on taking pages from the queue
    // without writing them.
    changed_.wait(lock, [&] { return queue_.size() < kMostPagesWaiting; });
    queue_.push_back(std::move(page));
    lock.unlock();
    changed_.notify_all();
    return record;
}

void HarvestRecorder::wait_written() {
    std::unique_lock lock(mutex_);
    // An empty queue is not enough: the writer takes a page out before it writes it, and writing_
    // covers that time.
    changed_.wait(lock, [&] { return queue_.empty() && !writing_; });
}

std::string HarvestRecorder::failure() const {
    std::lock_guard lock(mutex_);
    return failure_;
}

void HarvestRecorder::write_pages() {
    std::unique_lock lock(mutex_);
    while (true) {
        changed_.wait(lock, [&] { return closing_ || !queue_.empty(); });
        // Reached with an empty queue only when closing, so a close lets the waiting pages through
        // first.
        if (queue_.empty()) return;
        QueuedPage page = std::move(queue_.front());
        queue_.pop_front();
        // Set under the same lock as the pop, so wait_written cannot see an empty queue while this
        // page is still in hand.
        writing_ = true;
        const bool write = failure_.empty();
        lock.unlock();
        // The pop made room, and record_page may be waiting for it.
        changed_.notify_all();
        if (write) {
            try {
                write_page(page);
            } catch (...) {
                fail();
            }
        }
        // Lets go of the page's texts and messages while the lock is free, and before wait_written
        // can return.
        page = {};
        lock.lock();
        writing_ = false;
        changed_.notify_all();
    }
}

void HarvestRecorder::write_page(const QueuedPage& page) {
    Statements& s = *statements_;
    // If anything below throws, the transaction is rolled back and nothing of the page remains in
    // the file, counts included. Counters and digests in memory are not rolled back; they are not
    // used for another page, since writing stops with the first failure.
    SQLite::Transaction transaction(archive_->db());
    for (const QueuedItem& item : page.items) {
        const Message& message = *item.message;
        const Reading& reading = item.reading;
        const std::int64_t id = reading.match.id;
        const CommentPtr& comment = message.comment;
        const std::string text = searched_text(message);
        const std::uint64_t text_digest_now = text_digest(text);
        const std::uint64_t markup_digest = reading.markup_digest;
        Kept& kept = kept_[id];
        if (reading.match.is_new) {
            SQLite::Statement& insert = s.insert_item;
            insert.bind(1, id);
            insert.bind(2, static_cast<std::int64_t>(reading.key.high));
            insert.bind(3, static_cast<std::int64_t>(reading.key.low));
            bind_user(insert, 4, message.user);
            bind_optional(insert, 6, &message.type);
            bind_time(insert, 7, message.time);
            bind_optional(insert, 8, &message.content);
            bind_optional(insert, 9, &message.images);
            insert.bind(10, comment ? 1 : 0);
            // The expression makes a temporary pointer, but the user it points to is held by the
            // queued message, so the uncopied text stays valid until the statement runs.
            bind_user(insert, 11, comment ? comment->user : nullptr);
            bind_time(insert, 13, comment ? comment->time : std::nullopt);
            bind_optional(insert, 14, comment ? &comment->content : nullptr);
            bind_text(insert, 15, page.display_time(item));
            insert.bind(16, reading.unreadable ? 1 : 0);
            bind_span(insert, 17, reading.span);
            insert.bind(19, static_cast<std::int64_t>(markup_digest));
            // A new item has this harvest as both first and last seen; later sightings move only
            // last_seen.
            insert.bind(20, harvest_id_);
            insert.bind(21, harvest_id_);
            run(insert);
            kept.text = text_digest_now;
        } else {
            // A changed comment of an indexed item: its entry is taken out with the text it was
            // made from, before the row changes, and made again. An item not yet indexed is
            // indexed as its row then reads.
            const bool renew_index = kept.text != text_digest_now && id <= indexed_through_;
            // With items indexed through 100, a changed comment of item 80 renews its entry, while
            // one of item 105 changes only the row.
            if (renew_index) {
                s.indexed_text.bind(1, id);
                if (s.indexed_text.executeStep()) {
                    // Copied into a string of its own, because the column texts are gone once the
                    // statement is reset.
                    const std::string old =
                        searched_text(column_text(s.indexed_text.getColumn(0)),
                                      s.indexed_text.getColumn(2).getInt() != 0
                                          ? std::optional(column_text(s.indexed_text.getColumn(1)))
                                          : std::nullopt);
                    s.unindex_text.bind(1, id);
                    s.unindex_text.bind(2, search_tokens(old));
                    run(s.unindex_text);
                }
                s.indexed_text.reset();
            }
            // The author's uin, the kind and the content are not touched here and stay as first
            // written.
            SQLite::Statement& update = s.update_latest;
            bind_optional(update, 1, message.user ? &message.user->username : nullptr);
            update.bind(2, comment ? 1 : 0);
            bind_user(update, 3, comment ? comment->user : nullptr);
            bind_time(update, 5, comment ? comment->time : std::nullopt);
            bind_optional(update, 6, comment ? &comment->content : nullptr);
            update.bind(7, static_cast<std::int64_t>(markup_digest));
            update.bind(8, harvest_id_);
            bind_optional(update, 9, &message.images);
            update.bind(10, id);
            run(update);
            // The time columns change together, and only when the match prefers this reading;
            // otherwise the stored ones stand.
            if (reading.match.take_time) {
                SQLite::Statement& time = s.update_time;
                bind_time(time, 1, message.time);
                bind_text(time, 2, page.display_time(item));
                time.bind(3, reading.unreadable ? 1 : 0);
                bind_span(time, 4, reading.span);
                time.bind(6, id);
                run(time);
            }
            if (renew_index) {
                s.index_text.bind(1, id);
                s.index_text.bind(2, search_tokens(text));
                run(s.index_text);
            }
            kept.text = text_digest_now;
        }
        // Unchanged markup is not written again. A new item is tested for by itself, so its markup
        // is written whatever its fresh entry in kept_ holds.
        if (reading.match.is_new || kept.markup != markup_digest) {
            s.set_markup.bind(1, id);
            bind_text(s.set_markup, 2, page.markup(item));
            run(s.set_markup);
            kept.markup = markup_digest;
        }
        s.insert_sighting.bind(1, harvest_id_);
        // The position runs on through the whole harvest and does not restart with a page. As it
        // grows by one per sighting, it also serves as the item count below: a page of 10 items
        // with 3 new ones adds 10 to items and 3 to new_items.
        s.insert_sighting.bind(2, position_++);
        s.insert_sighting.bind(3, id);
        run(s.insert_sighting);
        if (reading.match.is_new) {
            ++new_items_;
            newest_written_ = id;
        }
    }
    ++pages_;
    // Done at pages 20, 40 and so on, inside the page's transaction, so the index and the rows it
    // covers are committed together. What comes after the last such page is left to finish().
    if (pages_ % kPagesPerIndexing == 0) index_written();
    s.count_harvest.bind(1, pages_);
    s.count_harvest.bind(2, position_);
    s.count_harvest.bind(3, new_items_);
    s.count_harvest.bind(4, harvest_id_);
    run(s.count_harvest);
    transaction.commit();
}

// Called from catch blocks, so the exception is still the current one when throw_archive_error
// runs. Throwing and catching here only serves to get the sentence.
void HarvestRecorder::fail() {
    std::string failure;
    try {
        throw_archive_error(archive_->path());
    } catch (const ArchiveError& error) {
        failure = error.what();
    }
    {
        std::lock_guard lock(mutex_);
        // The first failure is the one that is kept and logged; later ones change nothing.
        if (!failure_.empty()) return;
        failure_ = failure;
    }
    log(failure + "；本次获取的内容只保存在内存中", "ERROR");
}

void HarvestRecorder::index_written() {
    index_new_items(archive_->db());
    // If entries reached item 100 and item 140 is the newest written, a later change to the
    // comment of item 130 now renews its entry. Call this inside a transaction, as both callers
    // do.
    indexed_through_ = newest_written_;
}

void HarvestRecorder::finish(RecordedEnding ending, std::int64_t failed_pages) {
    // Joins the writer first: the waiting pages are written, and from here on this thread has the
    // database to itself.
    stop_writing();
    // After a failed write the new items are not indexed here, but the end of the harvest is still
    // recorded below if the file allows it.
    if (!failed()) {
        try {
            SQLite::Transaction transaction(archive_->db());
            index_written();
            transaction.commit();
        } catch (...) {
            fail();
        }
    }
    try {
        // Replaces the 'running' the constructor wrote. It stands apart from the indexing, so a
        // failure there does not keep the outcome from being stored.
        SQLite::Statement update(archive_->db(),
                                 "UPDATE harvests SET ended = ?, outcome = ?, failed_pages = ? "
                                 "WHERE id = ?");
        update.bind(1, stored_time(local_now()));
        update.bind(2, ending_name(ending));
        update.bind(3, failed_pages);
        update.bind(4, harvest_id_);
        update.exec();
    } catch (...) {
        fail();
    }
}

}  // namespace kelpmoor
