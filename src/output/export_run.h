// The frame every export shares: refuse unusable names, write, and report the outcome.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kelpmoor {

// How a format reports a failed write on the status line.
enum class FailureReport {
    text_alone,      // the error's text at ERROR
    trace_and_text,  // the trace to standard output, then the error's text at ERROR
    prefixed,        // "导出失败 {error text}" at ERROR
};

// Checks the names, calls `write` with the target path and logs "导出成功 请查看 {path}" when it
// returns; a refusal or anything `write` throws is logged instead. The path when the file was
// written, nothing otherwise.
std::optional<std::string> run_export(std::string_view save_path, std::string_view uin,
                                      std::string_view title, std::string_view extension,
                                      FailureReport report,
                                      const std::function<void(const std::string& path)>& write);

}  // namespace kelpmoor
