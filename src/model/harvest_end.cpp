/*
 * Picks one sentence for a harvest's losses by testing them in order of precedence, so an expired
 * login hides a requested stop, and either hides the page counts.
 */
#include "model/harvest_end.h"

namespace kelpmoor {

std::string harvest_warning(const HarvestLoss& loss) {
    if (loss.session_expired) return kSessionExpiredText;
    if (loss.stopped_on_request) return "获取已停止，内容不完整";
    const std::string failed = std::to_string(loss.failed_pages) + " 页获取失败";
    if (loss.stopped_short) {
        // Zero means the number is unknown, so the text gives none.
        const std::string unrequested = loss.unrequested_pages > 0
                                            ? std::to_string(loss.unrequested_pages) + " 页未获取"
                                            : std::string("其后的页未获取");
        return "获取中断：" + failed + "，" + unrequested + "，内容不完整";
    }
    if (loss.failed_pages > 0) return "获取完成，" + failed + "，内容可能不完整";
    return {};
}

}  // namespace kelpmoor
