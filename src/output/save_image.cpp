#include "output/save_image.h"

#include <exception>

#include "model/log.h"
#include "output/export_file.h"
#include "service/http_client.h"
#include "service/request_limits.h"

namespace kelpmoor {

std::string sanitized_file_name(std::string_view name) {
    std::string out(name);
    for (char& c : out) {
        if (std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos) c = '_';
    }
    return out;
}

void save_image(const std::string& url, std::string_view file_name, std::string_view save_path,
                const PictureFetchLimits& limits, const CancelToken& cancel) {
    if (save_path.empty()) {
        log("保存失败：结果目录尚未创建", "ERROR");
        return;
    }
    const std::string target =
        std::string(save_path) + "/" + sanitized_file_name(file_name) + ".jpg";
    try {
        HttpRequest request{.url = url};
        request.connect_timeout = limits.connect_timeout;
        request.read_timeout = limits.read_timeout;
        request.deadline = kPictureDeadline;
        request.max_body = kPictureCap;
        request.cancel = cancel;
        const HttpResponse response = http_get(request);
        if (response.status != 200) return;
        write_file_atomically(target, response.body);
        log("图片保存成功：" + target, "INFO");
    } catch (const HttpCancelled&) {
        // The window closed or the login ended: nobody waits for this picture any more.
    } catch (const std::exception& error) {
        log(error.what(), "ERROR");
    }
}

}  // namespace kelpmoor
