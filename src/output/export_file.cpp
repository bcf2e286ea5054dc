#include "output/export_file.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/uio.h>
#endif

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "model/qq_number.h"
#include "output/temporary_files.h"

namespace kelpmoor {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kChunk = 1 << 20;

#ifndef _WIN32
// Writes end on multiples of this many bytes where they can: the page cache then takes them in
// large pages, where a write that ends between two pages leaves the next one to start with small
// ones. A large export is written a quarter faster so.
constexpr std::uint64_t kWriteAlignment = 1 << 16;
#endif

// How a staged file, created empty, is opened for writing: without truncating it, which would
// gain nothing and which makes ext4 start the file's write-back when it is closed (it guards
// files rewritten in place that way), inside the export's time.
constexpr const char* kEmptyFileMode = "r+b";

std::string random_suffix() {
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    char buffer[17];
    std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(generator()));
    return buffer;
}

}  // namespace

std::string export_path(std::string_view save_path, std::string_view uin, std::string_view title,
                        std::string_view extension) {
    std::string path;
    path.reserve(save_path.size() + uin.size() + title.size() + extension.size() + 8);
    path.append(save_path).append("/").append(uin).append("_").append(title).append("_data.");
    path.append(extension);
    return path;
}

std::optional<std::string> export_refusal(std::string_view save_path, std::string_view uin,
                                          std::string_view title) {
    if (save_path.empty()) return "导出失败：结果目录尚未创建";
    if (!is_qq_number(uin)) return "导出失败：QQ号无效: " + std::string(uin);
    if (title.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos ||
        title.find("..") != std::string_view::npos) {
        return "导出失败：标题不能用作文件名: " + std::string(title);
    }
    return std::nullopt;
}

void throw_file_error(std::string_view action, const std::string& path, int error) {
    throw std::runtime_error("cannot " + std::string(action) + " '" + path +
                             "': " + std::generic_category().message(error));
}

StagedFile::StagedFile(std::string target) : target_(std::move(target)) {
    // Beside the target, so that the rename replaces it in one step; split as the system splits
    // a path (Windows takes either slash).
    const fs::path destination = native_path(target_);
    const std::string name = path_text(destination.filename());
    path_ = create_listed_temporary_file([&] {
        for (int attempt = 0;; ++attempt) {
            std::string path = path_text(destination.parent_path() /
                                         native_path("." + name + "." + random_suffix() + ".tmp"));
            errno = 0;
            if (std::FILE* file = open_file(path, "wbx")) {
                std::fclose(file);
                return path;
            }
            if (errno != EEXIST || attempt == 8) throw_file_error("create", target_, errno);
        }
    });
}

StagedFile::~StagedFile() {
    if (committed_) return;
    std::error_code ignored;
    fs::remove(native_path(path_), ignored);
    unlist_temporary_file(path_);
}

void StagedFile::commit() {
    std::error_code error;
    fs::rename(native_path(path_), native_path(target_), error);
    if (error) throw_file_error("replace", target_, error.value());
    committed_ = true;
    unlist_temporary_file(path_);
}

void write_file_atomically(const std::string& target, std::string_view bytes) {
    StagedFile staged(target);
    errno = 0;
    std::FILE* file = open_file(staged.path(), kEmptyFileMode);
    if (!file) throw_file_error("write", target, errno);
    errno = 0;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const int write_error = errno;
    const bool closed = std::fclose(file) == 0;
    const int close_error = errno;
    if (!written) throw_file_error("write", target, write_error);
    if (!closed) throw_file_error("write", target, close_error);
    staged.commit();
}

ExportWriter::ExportWriter(std::string target) : TextSink(kChunk), staged_(std::move(target)) {
    errno = 0;
    file_ = open_file(staged_.path(), kEmptyFileMode);
    if (!file_) throw_file_error("write", staged_.target(), errno);
    // The text comes in whole buffers and batches: the stream's own small buffer would only add
    // a copy and a short write to each.
    std::setvbuf(file_, nullptr, _IONBF, 0);
}

ExportWriter::~ExportWriter() {
    if (file_) std::fclose(file_);
}

void ExportWriter::take(std::string_view text) {
#ifdef _WIN32
    converted_.clear();
    for (const char c : text) {
        if (c == '\n') converted_ += '\r';
        converted_ += c;
    }
    errno = 0;
    if (std::fwrite(converted_.data(), 1, converted_.size(), file_) != converted_.size()) {
        throw_file_error("write", staged_.target(), errno);
    }
#else
    take_all({&text, 1});
#endif
}

// Several batches in one system call: each call costs the file system its bookkeeping (the
// file's times, its journal), as much as copying a few hundred kilobytes. The call ends on a
// multiple of kWriteAlignment; what lies beyond waits in `carry_` for the next one or the end.
void ExportWriter::take_all(std::span<const std::string_view> parts) {
#ifdef _WIN32
    TextSink::take_all(parts);  // each with its line breaks converted
#else
    pieces_.clear();
    std::uint64_t total = carry_.size();
    if (!carry_.empty()) pieces_.push_back({carry_.data(), carry_.size()});
    for (const std::string_view bytes : parts) {
        if (bytes.empty()) continue;
        pieces_.push_back({const_cast<char*>(bytes.data()), bytes.size()});
        total += bytes.size();
    }
    const std::uint64_t write_end = (offset_ + total) / kWriteAlignment * kWriteAlignment;
    if (write_end <= offset_) {
        for (const std::string_view bytes : parts) carry_.append(bytes);
        return;
    }
    // The bytes past write_end, from the last pieces, are kept for the next call.
    std::uint64_t left_over = offset_ + total - write_end;
    next_carry_.resize(left_over);
    while (left_over > 0) {
        iovec& last = pieces_.back();
        const std::size_t cut = std::min<std::uint64_t>(left_over, last.iov_len);
        last.iov_len -= cut;
        left_over -= cut;
        std::memcpy(next_carry_.data() + left_over,
                    static_cast<char*>(last.iov_base) + last.iov_len, cut);
        if (last.iov_len == 0) pieces_.pop_back();
    }
    reserve_to(write_end);
    write_pieces();
    offset_ = write_end;
    carry_.swap(next_carry_);
#endif
}

#ifndef _WIN32
void ExportWriter::write_pieces() {
    const int descriptor = fileno(file_);
    std::size_t first = 0;
    while (first < pieces_.size()) {
        const auto count = static_cast<int>(std::min<std::size_t>(pieces_.size() - first, IOV_MAX));
        errno = 0;
        const ssize_t written = ::writev(descriptor, pieces_.data() + first, count);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) throw_file_error("write", staged_.target(), written < 0 ? errno : EIO);
        // A short write (a signal, a full disk) goes on from where it ended.
        auto left = static_cast<std::size_t>(written);
        while (first < pieces_.size() && left >= pieces_[first].iov_len) {
            left -= pieces_[first++].iov_len;
        }
        if (left > 0) {
            pieces_[first].iov_base = static_cast<char*>(pieces_[first].iov_base) + left;
            pieces_[first].iov_len -= left;
        }
    }
}

// Reserves the file's blocks that the next write fills, up to `end`: ext4 then skips its delayed
// allocation for each of them, a tenth of the time that writing takes. Reserving further ahead
// would leave blocks to give back at the end, which costs more than it saves. A file system
// without reservations is written as it is.
void ExportWriter::reserve_to(std::uint64_t end) {
#ifdef __linux__
    if (reserving_ && ::fallocate(fileno(file_), FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset_),
                                  static_cast<off_t>(end - offset_)) != 0) {
        reserving_ = false;
    }
#else
    (void)end;
#endif
}
#endif

void ExportWriter::finish() {
    flush();
#ifndef _WIN32
    pieces_.clear();
    if (!carry_.empty()) pieces_.push_back({carry_.data(), carry_.size()});
    write_pieces();
    offset_ += carry_.size();
    carry_.clear();
#endif
    errno = 0;
    const bool flushed = std::fflush(file_) == 0;
    const int flush_error = errno;
    const bool closed = std::fclose(file_) == 0;
    const int close_error = errno;
    file_ = nullptr;
    if (!flushed) throw_file_error("write", staged_.target(), flush_error);
    if (!closed) throw_file_error("write", staged_.target(), close_error);
    staged_.commit();
}

}  // namespace kelpmoor
