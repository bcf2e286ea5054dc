// The tab column's routes: each button's label, route tag and whether it waits for a harvest.
#pragma once

#include <array>

namespace kelpmoor::ui {

enum class Route { GetContent, User, Leave, Friends, Forward, Other, Pictures, Logout, Github };

struct RouteInfo {
    Route route;
    const char* label;
    const char* tag;
    bool needs_results;  // disabled until a harvest has ended
};

inline constexpr std::array<RouteInfo, 9> kRoutes = {{
    {Route::GetContent, "获取内容", "GetContent", false},
    {Route::User, "说说列表", "User", true},
    {Route::Leave, "留言列表", "Leave", true},
    {Route::Friends, "好友列表", "Friends", true},
    {Route::Forward, "转发列表", "Forward", true},
    {Route::Other, "其他列表", "Other", true},
    {Route::Pictures, "照片墙", "Pictures", true},
    {Route::Logout, "退出当前账号登录", "Logout", false},
    {Route::Github, "Powered by Orvanth", "Github", false},
}};

}  // namespace kelpmoor::ui
