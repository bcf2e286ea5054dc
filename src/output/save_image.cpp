#include "output/save_image.h"

#include <cerrno>
#include <exception>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "model/log.h"
#include "output/export_file.h"
#include "service/http_client.h"
#include "service/request_limits.h"

namespace kelpmoor {
namespace {

namespace fs = std::filesystem;

// Saves of one minute share a name; past this many the save gives up rather than search on.
constexpr int kMostSavesOfAName = 1000;

// Writes `bytes` beside the directory's files and links them in under the first free name of
// "{stem}.{extension}", "{stem}_2.{extension}", ...; a link never replaces a file, so an earlier
// save, or one made at the same moment, is kept. The path written.
std::string write_new_file(const std::string& stem, std::string_view extension,
                           const std::string& bytes) {
    const std::string first = stem + "." + std::string(extension);
    StagedFile staged(first);
    {
        std::ofstream out(native_path(staged.path()), std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) throw_file_error("write", first, errno);
    }
    for (int number = 1; number <= kMostSavesOfAName; ++number) {
        std::string target =
            number == 1 ? first
                        : stem + "_" + std::to_string(number) + "." + std::string(extension);
        std::error_code error;
        fs::create_hard_link(native_path(staged.path()), native_path(target), error);
        if (!error) return target;  // the staged name goes with `staged`
        if (error != std::errc::file_exists) throw_file_error("write", target, error.value());
    }
    throw_file_error("write", first, EEXIST);
}

}  // namespace

std::string sanitized_file_name(std::string_view name) {
    std::string out(name);
    for (char& c : out) {
        if (std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos) c = '_';
    }
    return out;
}

std::optional<std::string_view> picture_extension(std::string_view bytes) {
    using namespace std::string_view_literals;
    if (bytes.starts_with("\xFF\xD8\xFF"sv)) return "jpg";
    if (bytes.starts_with("\x89PNG\r\n\x1A\n"sv)) return "png";
    if (bytes.starts_with("GIF87a"sv) || bytes.starts_with("GIF89a"sv)) return "gif";
    if (bytes.size() >= 12 && bytes.starts_with("RIFF"sv) && bytes.substr(8, 4) == "WEBP"sv) {
        return "webp";
    }
    return std::nullopt;
}

void save_image(const std::string& url, std::string_view file_name, std::string_view save_path,
                const PictureFetchLimits& limits, const CancelToken& cancel) {
    if (save_path.empty()) {
        log("保存失败：结果目录尚未创建", "ERROR");
        return;
    }
    try {
        HttpRequest request{.url = url};
        request.connect_timeout = limits.connect_timeout;
        request.read_timeout = limits.read_timeout;
        request.deadline = kPictureDeadline;
        request.max_body = kPictureCap;
        request.cancel = cancel;
        const HttpResponse response = http_get(request);
        if (response.status != 200) return;
        const auto extension = picture_extension(response.body);
        if (!extension) {
            log("保存失败：下载的内容不是图片（JPEG、PNG、GIF 或 WebP）", "ERROR");
            return;
        }
        const std::string stem = std::string(save_path) + "/" + sanitized_file_name(file_name);
        log("图片保存成功：" + write_new_file(stem, *extension, response.body), "INFO");
    } catch (const HttpCancelled&) {
        // The window closed or the login ended: nobody waits for this picture any more.
    } catch (const std::exception& error) {
        log(error.what(), "ERROR");
    }
}

}  // namespace kelpmoor
