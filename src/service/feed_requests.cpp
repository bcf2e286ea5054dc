#include "service/feed_requests.h"

#include <stdexcept>

#include "model/log.h"
#include "service/answer_excerpt.h"
#include "service/browser_headers.h"
#include "service/request_limits.h"
#include "service/service_addresses.h"
#include "service/text_decode.h"
#include "service/token_hash.h"
#include "service/uin.h"

namespace kelpmoor {
namespace {

using namespace std::chrono_literals;

constexpr std::int64_t kProbeCeiling = 10000000;
constexpr std::int64_t kProbePageSize = 10;

std::int64_t floor_half(std::int64_t value) {
    return value >= 0 ? value / 2 : -((-value + 1) / 2);
}

HttpRequest feed_request(const SessionStore& session, std::int64_t start, std::int64_t count,
                         const CancelToken& cancel) {
    std::optional<CookieMap> cookies = session.user_cookies();
    if (!cookies) throw std::runtime_error("没有登录信息，请先登录");
    const auto p_skey = cookies->find("p_skey");
    if (p_skey == cookies->end()) throw std::runtime_error("登录信息中缺少 p_skey");
    const auto raw_uin = cookies->find("uin");
    if (raw_uin == cookies->end()) throw std::runtime_error("登录信息中缺少 uin");
    const std::string uin = normalize_uin(raw_uin->second);
    if (!is_qq_number(uin)) throw std::runtime_error("登录信息中的 uin 不是 QQ 号");

    HttpRequest request;
    request.url = service_base(Service::qzone_user) + "/proxy/domain/" + kFeedHost +
                  "/cgi-bin/feeds/feeds2_html_pav_all?" +
                  feed_query(uin, start, count, bkn(p_skey->second));
    request.cookies = std::move(*cookies);
    request.headers = headers();
    request.connect_timeout = 5s;
    request.read_timeout = 10s;
    request.deadline = kFeedPageDeadline;
    request.max_body = kFeedPageCap;
    request.cancel = cancel;
    return request;
}

}  // namespace

std::string feed_query(std::string_view uin, std::int64_t start, std::int64_t count,
                       std::uint32_t token) {
    const std::string g_tk = std::to_string(token);
    return "uin=" + std::string(uin) +
           "&begin_time=&end_time=&getappnotification=1&getnotifi=1&has_get_key=0&offset=" +
           std::to_string(start) + "&set=0&count=" + std::to_string(count) +
           "&useutf8=1&outputhtmlfeed=1&scope=1&format=jsonp&g_tk=" + g_tk + "&g_tk=" + g_tk;
}

std::optional<HttpResponse> get_message(const SessionStore& session, std::int64_t start,
                                        std::int64_t count, const CancelToken& cancel) {
    const HttpRequest request = feed_request(session, start, count, cancel);
    try {
        return http_get(request);
    } catch (const HttpError&) {
        return std::nullopt;
    }
}

CountProbeResult get_message_count_ex(const SessionStore& session, const CancelToken& cancel) {
    std::int64_t low = 0;
    std::int64_t high = kProbeCeiling;
    CountProbeResult result{high / 2, false, 0};
    try {
        while (low <= high) {
            if (cancel.cancelled()) {
                result.failed = true;
                return result;
            }
            ++result.probes;
            const std::optional<HttpResponse> page =
                get_message(session, result.count, kProbePageSize, cancel);
            if (!page) throw std::runtime_error("获取消息列表数量失败：请求没有得到回应");
            const std::string body = decode_text(page->body, page->charset);
            if (body.find("img") != std::string::npos) {
                low = result.count + 1;
            } else {
                log(answer_excerpt(body), "INFO");
                high = result.count - 1;
            }
            result.count = floor_half(low + high);
            log("获取消息列表数量中... 当前 - Total: " + std::to_string(result.count), "INFO");
        }
    } catch (const std::exception& error) {
        print_trace(error);
        if (is_debug()) log(error.what(), "ERROR");
        result.failed = true;
    }
    return result;
}

std::int64_t get_message_count(const SessionStore& session, const CancelToken& cancel) {
    return get_message_count_ex(session, cancel).count;
}

}  // namespace kelpmoor
