// What the real services expect of a request, written out independently of the client so that a
// drift on either side shows up: fixed query texts and the browser header set.
#pragma once

#include <array>
#include <string_view>
#include <utility>

namespace kelpmoor::sim::expected {

inline constexpr std::string_view kQrFetchQuery =
    "appid=549000912&e=2&l=M&s=3&d=72&v=4&t=0.8692955245720428&daid=5&pt_3rd_aid=0";

inline constexpr std::string_view kEncodedLoginSuccess =
    "https%3A%2F%2Fqzs.qq.com%2Fqzone%2Fv5%2Floginsucc.html%3Fpara%3Dizone";

// The poll query: "u1=" {encoded address} "&ptqrtoken=" {token} kPollMiddle {time} kPollTail.
inline constexpr std::string_view kPollMiddle =
    "&ptredirect=0&h=1&t=1&g=1&from_ui=1&ptlang=2052&action=0-0-";
inline constexpr std::string_view kPollTail =
    "&js_ver=20032614&js_type=1&login_sig=&pt_uistyle=40&aid=549000912&daid=5&";

// The completion query: "pttype=1&uin=" {uin} kCompletionMiddle {signature} "&s_url="
// {encoded address} kCompletionTail.
inline constexpr std::string_view kCompletionMiddle = "&service=ptqrlogin&nodirect=0&ptsigx=";
inline constexpr std::string_view kCompletionTail =
    "&f_url=&ptlang=2052&ptredirect=100&aid=549000912&daid=5&j_later=0&low_login_hour=0"
    "&regmaster=0&pt_login_type=3&pt_aid=0&pt_aaid=16&pt_light=0&pt_3rd_aid=0";

inline constexpr std::string_view kFeedPath =
    "/proxy/domain/ic2.qzone.qq.com/cgi-bin/feeds/feeds2_html_pav_all";

// The header set a browser sends, which the feed and the quote requests imitate. "authority" names
// the host of the QZone user service, which here is the simulator: its value is the host and port
// that the request was sent to (its Host header), filled in per request.
inline constexpr std::string_view kAuthority = "authority";
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kBrowserHeaders{{
    {kAuthority, ""},
    {"accept",
     "text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,image/apng,*/*;"
     "q=0.8,application/signed-exchange;v=b3;q=0.7"},
    {"accept-language", "zh-CN,zh;q=0.9,en;q=0.8,en-GB;q=0.7,en-US;q=0.6"},
    {"cache-control", "no-cache"},
    {"pragma", "no-cache"},
    {"sec-ch-ua", R"("Not A(Brand";v="99", "Microsoft Edge";v="121", "Chromium";v="121")"},
    {"sec-ch-ua-mobile", "?0"},
    {"sec-ch-ua-platform", R"("Windows")"},
    {"sec-fetch-dest", "document"},
    {"sec-fetch-mode", "navigate"},
    {"sec-fetch-site", "none"},
    {"sec-fetch-user", "?1"},
    {"upgrade-insecure-requests", "1"},
    {"user-agent",
     "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
     "Chrome/121.0.0.0 Safari/537.36 Edg/121.0.0.0"},
}};

}  // namespace kelpmoor::sim::expected
