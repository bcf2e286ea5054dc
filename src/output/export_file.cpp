#include "output/export_file.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <system_error>

#include "model/qq_number.h"
#include "output/temporary_files.h"

namespace kelpmoor {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
constexpr bool kCrLfLineBreaks = true;
#else
constexpr bool kCrLfLineBreaks = false;
#endif

constexpr std::size_t kChunk = 1 << 20;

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
    if (kCrLfLineBreaks) {
        converted_.clear();
        for (const char c : text) {
            if (c == '\n') converted_ += '\r';
            converted_ += c;
        }
        text = converted_;
    }
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) {
        throw_file_error("write", staged_.target(), errno);
    }
}

void ExportWriter::finish() {
    flush();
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
