// The bodies the simulated services answer with, in the form of the real ones.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kelpmoor::sim::texts {

// QR status poll answers.
inline constexpr std::string_view kNotExpired = "ptuiCB('66','0','','0','二维码未失效。', '')";
inline constexpr std::string_view kConfirming = "ptuiCB('67','0','','0','二维码认证中。', '')";
inline constexpr std::string_view kExpired = "ptuiCB('65','0','','0','二维码已失效。', '')";
inline constexpr std::string_view kRefused = "ptuiCB('68','0','','0','本次登录已被拒绝', '')";

// The success answer; an empty `completion_address` leaves the address out.
std::string login_success(std::string_view completion_address, std::string_view nickname);

// A feed answer for a session the service does not accept, one for a service under load, and a
// server failure page; none holds the letters "img".
inline constexpr std::string_view kFeedRejected =
    R"(_Callback({"code":-3000,"subcode":-4001,"message":"请先登录空间","notice":0,"tips":"请重新登录"});)";
inline constexpr std::string_view kFeedThrottled =
    R"(_Callback({"code":-10001,"subcode":-10001,"message":"使用人数过多，请稍后再试","notice":0});)";
inline constexpr std::string_view kServerError =
    "<html><head><title>500 Internal Server Error</title></head><body>服务器繁忙，请稍后再试"
    "</body></html>";
inline constexpr std::string_view kLoginFailed =
    "<html><head><title>登录失败</title></head><body>登录失败，请重新扫码登录。</body></html>";

// The quote service's answer number `turn` (the quotes rotate).
std::string quote_json(std::size_t turn);
inline constexpr std::string_view kNotJson = "<html><body>hitokoto is resting</body></html>";

std::string nickname_json(std::string_view nickname);
std::string nickname_not_found_json();

// The project's announcement document, Markdown.
std::string announcement(std::string_view root);

}  // namespace kelpmoor::sim::texts
