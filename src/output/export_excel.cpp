// The XLSX export: one sheet "Sheet1", a header row, then one row of text cells per record.
#include <xlsxwriter.h>

#include <array>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "model/log.h"
#include "model/utf8.h"
#include "output/export_run.h"
#include "output/exports.h"
#include "output/workbook_check.h"
#include "service/service_addresses.h"

namespace kelpmoor {
namespace {

// A cell holds at most this many UTF-16 code units.
constexpr std::size_t kCellLimit = 32767;

constexpr std::array<const char*, 4> kUserColumns = {"Type", "Username", "QQ", "Avatar URL"};
constexpr std::array<const char*, 7> kMessageColumns = {"Type",    "Username", "Avatar URL", "Time",
                                                        "Content", "Images",   "Comment"};

// A cell's text into `out`: well-formed UTF-8 without NUL (which would end the C string), cut to
// the cell limit at a character boundary; `cut` tells whether it was. A text of no more bytes than
// the limit has no more UTF-16 code units either, so one that is well-formed goes in whole.
void cell_text(std::string_view text, std::string& out, bool& cut) {
    out.clear();
    if (text.size() <= kCellLimit && text.find('\0') == std::string_view::npos &&
        is_valid_utf8(text)) {
        out.append(text);
        return;
    }
    std::size_t units = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const CodePoint step = decode_utf8(text, pos);
        const bool usable = step.valid && text[pos] != '\0';
        const std::size_t step_units = usable && step.length == 4 ? 2 : 1;
        if (units + step_units > kCellLimit) {
            cut = true;
            break;
        }
        units += step_units;
        if (usable) {
            out.append(text, pos, step.length);
        } else {
            out += kReplacementCharacter;
        }
        pos += step.length;
    }
}

[[noreturn]] void throw_writer_error(const std::string& path, lxw_error error) {
    throw std::runtime_error("cannot write '" + path + "': " + lxw_strerror(error));
}

// Owns the workbook until it is closed; an abandoned workbook is still closed to free it.
class Workbook {
  public:
    Workbook(const std::string& file, const std::string& target, std::string tmpdir)
        : target_(target), tmpdir_(std::move(tmpdir)) {
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;
        options.tmpdir = tmpdir_.data();
        options.use_zip64 = LXW_FALSE;  // a sheet part above 4 GB fails the close
        workbook_ = workbook_new_opt(file.c_str(), &options);
        if (!workbook_) throw_writer_error(target_, LXW_ERROR_MEMORY_MALLOC_FAILED);
        sheet_ = workbook_add_worksheet(workbook_, nullptr);
        if (!sheet_) {
            workbook_close(workbook_);
            throw std::runtime_error("cannot write '" + target_ +
                                     "': no worksheet (temporary files in '" + tmpdir_ + "')");
        }
        // The rows go to a temporary file through the C library's small default buffer, a
        // system call every few kilobytes; a larger one, set before the first row, saves most.
        if (sheet_->optimize_tmpfile) {
            std::setvbuf(sheet_->optimize_tmpfile, rows_buffer_.get(), _IOFBF, kRowsBuffer);
        }
    }
    ~Workbook() {
        if (workbook_) workbook_close(workbook_);
    }
    Workbook(const Workbook&) = delete;
    Workbook& operator=(const Workbook&) = delete;

    // Writes a text cell; the empty text leaves the cell empty.
    void write(lxw_row_t row, lxw_col_t column, std::string_view text) {
        if (text.empty()) return;
        bool cut = false;
        cell_text(text, cell_, cut);
        cut_cells_ += cut ? 1 : 0;
        const lxw_error error = worksheet_write_string(sheet_, row, column, cell_.c_str(), nullptr);
        if (error != LXW_NO_ERROR) throw_writer_error(target_, error);
    }

    void write_avatar(lxw_row_t row, lxw_col_t column, std::string_view uin) {
        text_.clear();
        avatar_.append(text_, uin);
        write(row, column, text_);
    }

    void write_time(lxw_row_t row, lxw_col_t column, const std::optional<DateTime>& time) {
        text_.clear();
        append_time_text(text_, time);
        write(row, column, text_);
    }

    template <std::size_t N>
    void write_header(const std::array<const char*, N>& columns) {
        for (std::size_t column = 0; column < N; ++column) {
            write(0, static_cast<lxw_col_t>(column), columns[column]);
        }
    }

    std::size_t cut_cells() const { return cut_cells_; }

    void close() {
        const lxw_error error = workbook_close(workbook_);
        workbook_ = nullptr;
        if (error != LXW_NO_ERROR) throw_writer_error(target_, error);
    }

  private:
    std::string target_;
    std::string tmpdir_;
    lxw_workbook* workbook_ = nullptr;
    lxw_worksheet* sheet_ = nullptr;
    std::size_t cut_cells_ = 0;
    static constexpr std::size_t kRowsBuffer = 1 << 20;
    std::unique_ptr<char[]> rows_buffer_ = std::make_unique_for_overwrite<char[]>(kRowsBuffer);
    AddressAround avatar_ = avatar_address_around();
    std::string cell_;  // the cell being written
    std::string text_;  // an address or time being put together
};

std::string_view text_or_empty(const std::optional<std::string>& text) {
    return text ? std::string_view(*text) : std::string_view();
}

void write_row(Workbook& book, lxw_row_t row, const User& user) {
    book.write(row, 0, "User");
    book.write(row, 1, text_or_empty(user.username));
    book.write(row, 2, user.uin);
    book.write_avatar(row, 3, user.uin);
}

// A message without an author gets empty cells for the author's name and avatar.
void write_row(Workbook& book, lxw_row_t row, const Message& message) {
    const User* author = message.user.get();
    book.write(row, 0, "Message");
    book.write(row, 1, author ? text_or_empty(author->username) : "");
    if (author) book.write_avatar(row, 2, author->uin);
    book.write_time(row, 3, message.time);
    book.write(row, 4, text_or_empty(message.content));
    book.write(row, 5, text_or_empty(message.images));
    book.write(row, 6, message.comment ? text_or_empty(message.comment->content) : "");
}

template <class Record, std::size_t N>
void write_records(Workbook& book, const std::vector<std::shared_ptr<Record>>& records,
                   const std::array<const char*, N>& columns) {
    lxw_row_t row = 0;
    for (const auto& record : records) {
        if (!record) continue;
        if (row == 0) book.write_header(columns);
        if (row + 1 >= LXW_ROW_MAX) throw std::length_error("more rows than a sheet holds");
        write_row(book, ++row, *record);
    }
}

// The number of cells cut to the cell limit.
std::size_t write_workbook(const ExportList& data, const std::string& target,
                           std::string_view directory) {
    StagedFile staged(target);
    std::size_t cut_cells = 0;
    {
        Workbook book(staged.path(), target, std::string(directory));
        if (const auto* users = std::get_if<std::vector<UserPtr>>(&data)) {
            write_records(book, *users, kUserColumns);
        } else {
            write_records(book, std::get<std::vector<MessagePtr>>(data), kMessageColumns);
        }
        cut_cells = book.cut_cells();
        book.close();
    }
    check_workbook_complete(staged.path(), target);
    staged.commit();
    return cut_cells;
}

}  // namespace

std::optional<std::string> export_excel(const ExportList& data, std::string_view title,
                                        std::string_view uin, std::string_view save_path) {
    return run_export(
        save_path, uin, title, "xlsx", FailureReport::text_alone, [&](const std::string& path) {
            const std::size_t cut = write_workbook(data, path, save_path);
            if (cut == 0) return;
            log(std::string(title) + "：" + std::to_string(cut) +
                    " 个单元格超过 Excel 的 32767 字符上限，已截断（JSON 导出保留全文）",
                "WARNING");
        });
}

}  // namespace kelpmoor
