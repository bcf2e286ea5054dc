// What a harvest lost and the sentence that says so, shared by every front end (the status line,
// the dashboard and the command line's summary).
#pragma once

#include <cstdint>
#include <string>

namespace kelpmoor {

inline constexpr const char* kSessionExpiredText = "登录已失效，请重新扫码登录";

// The pages of a harvest whose items are missing, and why.
struct HarvestLoss {
    std::int64_t failed_pages = 0;  // pages asked for whose items never arrived after their tries
    // Failures ended the paging before the end the count probe found; `unrequested_pages` of the
    // pages the probe counted were never asked for (0 when the probe itself failed, so their
    // number is unknown).
    bool stopped_short = false;
    std::int64_t unrequested_pages = 0;
    bool session_expired = false;     // the service refused the login; the harvest ended there
    bool stopped_on_request = false;  // the front end stopped the harvest before the feed's end

    bool any() const {
        return failed_pages > 0 || stopped_short || session_expired || stopped_on_request;
    }
};

// The expired-login sentence after a refused login; "获取已停止，内容不完整" after a stop on
// request; "获取中断：{k} 页获取失败，{m}
// 页未获取，内容不完整" after failures that ended the paging early; "获取完成，{k}
// 页获取失败，内容可能不完整" after failed pages; empty for a complete harvest.
std::string harvest_warning(const HarvestLoss& loss);

}  // namespace kelpmoor
