// The sentence that ends a harvest which did not get everything, shared by every front end.
#pragma once

#include <cstdint>
#include <string>

namespace kelpmoor {

inline constexpr const char* kSessionExpiredText = "登录已失效，请重新扫码登录";

// "获取完成，{k} 页获取失败，内容可能不完整" after failed pages, the expired-login sentence after
// a refused login, and empty for a complete harvest.
std::string harvest_warning(std::int64_t failed_pages, bool session_expired);

}  // namespace kelpmoor
