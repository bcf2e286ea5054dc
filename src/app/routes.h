// The tab column's routes: each button's label, route tag and whether it waits for a harvest.
#pragma once

#include <array>

#include "output/result_lists.h"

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
    {Route::User, list_title::user_says, "User", true},
    {Route::Leave, list_title::leaves, "Leave", true},
    {Route::Friends, list_title::friends, "Friends", true},
    {Route::Forward, list_title::forward, "Forward", true},
    {Route::Other, list_title::other, "Other", true},
    {Route::Pictures, "照片墙", "Pictures", true},
    {Route::Logout, "退出当前账号登录", "Logout", false},
    {Route::Github, "Powered by Orvanth", "Github", false},
}};

}  // namespace kelpmoor::ui
