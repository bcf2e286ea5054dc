// Where an export goes and how it gets there: checked names, and files that replace their
// target only once they are completely written.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#ifndef _WIN32
#include <sys/uio.h>
#endif

#include "output/text_sink.h"
#include "output/utf8_path.h"

namespace kelpmoor {

// "{save_path}/{uin}_{title}_data.{extension}".
std::string export_path(std::string_view save_path, std::string_view uin, std::string_view title,
                        std::string_view extension);

// Why an export may not be written under these names, or nothing when it may: no result
// directory yet, a QQ number that is not digits, or a title that would leave the directory.
std::optional<std::string> export_refusal(std::string_view save_path, std::string_view uin,
                                          std::string_view title);

// A temporary file beside `target`, created empty on construction, that `commit` renames over
// the target. Until then the target is untouched; an uncommitted file is removed on destruction.
// Failures throw std::runtime_error with a text that names the target.
class StagedFile {
  public:
    explicit StagedFile(std::string target);
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    const std::string& path() const { return path_; }
    const std::string& target() const { return target_; }
    void commit();

  private:
    std::string target_;
    std::string path_;
    bool committed_ = false;
};

// Writes a document through a staged file a chunk at a time, so that a large export never needs
// the whole text in memory. Every LF becomes the system's line separator (CR LF on Windows).
// Failures throw std::runtime_error; without `finish` the target stays untouched.
class ExportWriter final : public TextSink {
  public:
    explicit ExportWriter(std::string target);
    ~ExportWriter() override;

    // Writes the rest, closes the file and moves it over the target.
    void finish();

  private:
    void take(std::string_view bytes) override;
    void take_all(std::span<const std::string_view> parts) override;

    StagedFile staged_;
    std::FILE* file_ = nullptr;
#ifdef _WIN32
    std::string converted_;  // a text with CR LF line breaks
#else
    void write_pieces();
    void reserve_to(std::uint64_t end);

    std::vector<iovec> pieces_;  // what the next system call writes
    std::string carry_;          // bytes waiting for the next call, past the last one's end
    std::string next_carry_;
    std::uint64_t offset_ = 0;  // where the next call writes
    bool reserving_ = true;     // until the file system refuses
#endif
};

// Writes `bytes` to `target` through a staged file: the target is replaced whole or not at all.
// Failures throw std::runtime_error with a text that names the target.
void write_file_atomically(const std::string& target, std::string_view bytes);

// "cannot {action} '{path}': {system message of error}", thrown as std::runtime_error.
[[noreturn]] void throw_file_error(std::string_view action, const std::string& path, int error);

}  // namespace kelpmoor
