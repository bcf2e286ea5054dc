/*
 * Builds feed page requests from the stored session, sends them with retries, and bisects the
 * offset to find where the feed ends. A checked fetch waits the pacing's pause, then repeats
 * single tries until one is good, the login is refused, the allowed retries are used up or a
 * cancel arrives. The count probe runs on top of that fetch and shares its pacing object, so
 * throttling met in one probe slows the next. Bad session data shows up as an exception while the
 * request is built, transport trouble as a failed page.
 */
#include "service/feed_requests.h"

#include <cstdio>
#include <stdexcept>

#include "model/log.h"
#include "model/utf8.h"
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

// The range from 0 to this offset takes at most 24 probes to bisect, retries not counted.
constexpr std::int64_t kProbeCeiling = 10000000;
constexpr std::int64_t kProbePageSize = 10;

// Rounds towards minus infinity where plain division rounds towards zero. An empty feed ends with
// low 0 and high -1, and the half of -1 must be -1, not 0.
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
    // feed_query puts the uin into the URL without escaping it, so it is checked here first.
    if (!is_qq_number(uin)) throw std::runtime_error("登录信息中的 uin 不是 QQ 号");

    HttpRequest request;
    request.url = service_base(Service::qzone_user) + "/proxy/domain/" + kFeedHost +
                  "/cgi-bin/feeds/feeds2_html_pav_all?" +
                  feed_query(uin, start, count, bkn(p_skey->second));
    // Moved only now: `p_skey` and `raw_uin` point into this map and are read above.
    request.cookies = std::move(*cookies);
    request.headers = headers();
    request.connect_timeout = 5s;
    request.read_timeout = 10s;
    request.deadline = kFeedPageDeadline;
    request.max_body = kFeedPageCap;
    request.cancel = cancel;
    return request;
}

// One try: the answer checked, its body read as text.
CheckedFeedPage try_feed_page(const SessionStore& session, std::int64_t start, std::int64_t count,
                              BodyReading reading, const CancelToken& cancel) {
    // Outside the try block on purpose of control flow: missing cookies must reach the caller as
    // an exception, because they end the retries, while an HttpError is worth another try.
    const HttpRequest request = feed_request(session, start, count, cancel);
    HttpResponse response;
    try {
        response = http_get(request);
    } catch (const HttpError& error) {
        // The tries are left at 0 here and below; fetch_checked_feed_page fills in the running
        // count.
        return {FeedVerdict::failed, {}, error.what(), 0, false, std::nullopt};
    }
    std::string text;
    bool repaired = false;
    if (reading == BodyReading::utf8) {
        // One stray byte must not cost the page's items: each ill-formed sequence reads as U+FFFD.
        repaired = !is_valid_utf8(response.body);
        text = repaired ? valid_utf8(response.body) : std::move(response.body);
    } else {
        text = decode_text(response.body, response.charset);
    }
    FeedAnswerCheck check =
        check_feed_answer(response.status, text, response.retry_after.has_value());
    if (check.verdict != FeedVerdict::good) {
        // The text of an answer that is not good is dropped, so a page carries text only with a
        // good verdict.
        text.clear();
        repaired = false;
    }
    return {check.verdict, std::move(text),     std::move(check.error), 0,
            repaired,      response.retry_after};
}

// Keeps one decimal throughout: 2000 ms reads "2.0", where wait_seconds_text would give "2".
std::string pause_text(std::chrono::milliseconds pause) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(pause.count()) / 1000.0);
    return text;
}

}  // namespace

// The values are joined as they stand, with no percent-encoding, so `uin` must already be fit for
// a URL.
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
    // A single try without pacing or a check of the answer; the request is built before this
    // block, so unusable cookies still throw.
    try {
        return http_get(request);
    } catch (const HttpError&) {
        return std::nullopt;
    }
}

CheckedFeedPage fetch_checked_feed_page(const SessionStore& session, std::int64_t start,
                                        std::int64_t count, BodyReading reading,
                                        const RetryPauses& pauses, const CancelToken& cancel,
                                        FeedPacing& pacing) {
    CheckedFeedPage page;
    // A cancel during the pause returns the default page: failed, no error text, no tries.
    if (!pacing.before_request(cancel)) return page;
    // Failures and throttled answers use up separate allowances. With the default two pauses and
    // three waits, a request is sent at most 1 + 2 + 3 = 6 times.
    std::size_t failures = 0;
    std::size_t throttles = 0;
    while (true) {
        // Taken before the try, because the page that holds the count is replaced by the new one.
        const int tries = page.tries + 1;
        try {
            page = try_feed_page(session, start, count, reading, cancel);
        } catch (const std::exception& error) {
            // The session holds no usable cookies: no later try can do better.
            return {FeedVerdict::failed, {}, error.what(), tries, false, std::nullopt};
        }
        page.tries = tries;
        if (page.verdict == FeedVerdict::throttled) {
            // Neither items nor a failure yet: the service asked us to come back later.
            page.verdict = FeedVerdict::failed;
            const auto wait = pacing.throttled(throttles++, page.retry_after);
            if (!wait) {
                page.error += "，多次等待后服务仍然繁忙";
                return page;
            }
            // Checked before logging, so that no retry is announced after a cancel.
            if (cancel.cancelled()) return page;
            log("服务繁忙，要求放慢请求，" + wait_seconds_text(*wait) + " 秒后重试（" + page.error +
                    "）",
                "WARNING");
            if (!pacing.wait_out(*wait, cancel)) return page;
            continue;
        }
        // Only a good answer shortens the pause; a failed one or a refused login leaves it alone.
        if (page.verdict == FeedVerdict::good) pacing.sound_answer();
        // Returns a good page and a refused login at once, and a failed page when no pause is left
        // for it.
        if (page.verdict != FeedVerdict::failed || failures >= pauses.size()) return page;
        if (cancel.cancelled()) return page;
        log("请求失败（" + page.error + "），" + pause_text(pauses[failures]) + " 秒后重试",
            "INFO");
        if (!cancel.wait_for(pauses[failures++])) return page;
    }
}

bool probe_finds_items(std::string_view text) {
    // The letters "img" anywhere in the text count as items, so this means something only for a
    // page already found good.
    return text.find("img") != std::string_view::npos;
}

// Relies on items being found at every offset up to the last one and at none beyond it. `count` is
// the rounded-down middle of low and high throughout. If items reach offset 2 and the range is 0
// to 4, probing 2 sets low to 3, probing 3 sets high to 2, and the middle of 3 and 2 is 2, the
// answer.
CountProbeResult get_message_count_ex(const SessionStore& session, const CancelToken& cancel,
                                      const RetryPauses& pauses, FeedPacing* pacing) {
    // Lasts for this call only, so without a pacing from the caller the pause is forgotten
    // afterwards.
    FeedPacing own_pacing;
    if (!pacing) pacing = &own_pacing;
    std::int64_t low = 0;
    std::int64_t high = kProbeCeiling;
    CountProbeResult result{high / 2, false, false, 0};
    try {
        while (low <= high) {
            if (cancel.cancelled()) {
                result.failed = true;
                return result;
            }
            const CheckedFeedPage page =
                fetch_checked_feed_page(session, result.count, kProbePageSize,
                                        BodyReading::declared_charset, pauses, cancel, *pacing);
            result.probes += page.tries;
            if (page.verdict == FeedVerdict::login_rejected) {
                result.failed = true;
                result.login_rejected = true;
                return result;
            }
            if (page.verdict != FeedVerdict::good) {
                // Caught by the handler below, which marks the result failed and keeps the offset
                // being probed as the estimate. A cancel during the fetch takes this way too.
                throw std::runtime_error("获取消息列表数量失败：" + page.error);
            }
            if (probe_finds_items(page.text)) {
                low = result.count + 1;
            } else {
                // An answer without items may be a page of unexpected content, so a bounded part
                // of it is logged.
                log(answer_excerpt(page.text), "INFO");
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

// Drops the flags; a caller that must tell an exact count from an estimate needs
// get_message_count_ex.
std::int64_t get_message_count(const SessionStore& session, const CancelToken& cancel) {
    return get_message_count_ex(session, cancel).count;
}

}  // namespace kelpmoor
