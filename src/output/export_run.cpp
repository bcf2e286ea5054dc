/*
 * Runs one export from name check to status line, leaving the format to the `write` callback.
 * Names are checked before the path is built from them, so a refused export never reaches `write`.
 * Failures end as a log entry and an empty result.
 */
#include "output/export_run.h"

#include <exception>

#include "model/log.h"
#include "output/export_file.h"

namespace kelpmoor {

std::optional<std::string> run_export(std::string_view save_path, std::string_view uin,
                                      std::string_view title, std::string_view extension,
                                      FailureReport report,
                                      const std::function<void(const std::string& path)>& write) {
    if (const auto refusal = export_refusal(save_path, uin, title)) {
        log(*refusal, "ERROR");
        return std::nullopt;
    }
    const std::string path = export_path(save_path, uin, title, extension);
    try {
        write(path);
        log("导出成功 请查看 " + path, "SUCCESS");
        // Reached only after `write` has returned, so a caller holding a path knows the callback
        // completed.
        return path;
    } catch (const std::exception& error) {
        switch (report) {
            case FailureReport::text_alone:
                log(error.what(), "ERROR");
                break;
            case FailureReport::trace_and_text:
                print_trace(error);
                log(error.what(), "ERROR");
                break;
            case FailureReport::prefixed:
                log(std::string("导出失败 ") + error.what(), "ERROR");
                break;
        }
        return std::nullopt;
    }
}

}  // namespace kelpmoor
