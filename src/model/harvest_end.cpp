#include "model/harvest_end.h"

namespace kelpmoor {

std::string harvest_warning(std::int64_t failed_pages, bool session_expired) {
    if (session_expired) return kSessionExpiredText;
    if (failed_pages > 0) {
        return "获取完成，" + std::to_string(failed_pages) + " 页获取失败，内容可能不完整";
    }
    return {};
}

}  // namespace kelpmoor
