/*
 * Runs a login by QR code in two stages that share the qrsig cookie kept in the session. QR
 * downloads the picture and stores that cookie; update_qr_code_status then makes one poll per
 * call, so it needs an earlier successful fetch. When a poll reports success, the caller that
 * claims the completion takes the uin and signature from the answer, and complete_login exchanges
 * them for the user's cookies, which go to the PollOwner before its post-login step runs. The
 * cancel token is passed to every request, and a cancelled step ends without an error in the log.
 */
#include "service/qr_login.h"

#include <cctype>
#include <charconv>
#include <chrono>
#include <stdexcept>

#include "model/log.h"
#include "model/utf8.h"
#include "service/base64.h"
#include "service/http_client.h"
#include "service/request_limits.h"
#include "service/service_addresses.h"
#include "service/token_hash.h"
#include "service/uin.h"

namespace kelpmoor {
namespace {

// Every byte but the unreserved letters, digits and "-._~" as "%XX", so that a signature can
// neither end its query value nor add another.
std::string percent_encoded(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // A plain char may be negative, and shifting it would index outside kHex. As an unsigned
        // byte, 0x2F gives "%2F" and 0xE4 gives "%E4".
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        }
    }
    return out;
}

double unix_now() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Completes a login whose poll answer reported success and runs the post-login sequence; true
// once the login is complete, whatever the sequence does. Reports its own failures, except those
// of a login that ended meanwhile.
bool complete_login(PollOwner& owner, const HttpResponse& poll, const std::string& raw_uin,
                    const std::string& signature, const CancelToken& cancel) {
    const std::string link = completion_address(raw_uin, signature);
    // A false from the owner ends the login here, before any request is sent.
    if (!owner.store_qzone_link(link)) return false;
    bool logged_in = false;
    try {
        HttpRequest request{link};
        // http_get carries no cookies from one request to the next, so those set by the poll
        // answer are handed on explicitly.
        request.cookies = poll.cookies;
        // http_get drops the cookies gathered so far whenever another response begins, so
        // following a redirect would lose the ones this answer sets.
        request.follow_redirects = false;
        request.deadline = kSmallAnswerDeadline;
        request.max_body = kSmallAnswerCap;
        request.cancel = cancel;
        const HttpResponse completion = http_get(request);
        // The cookies are handed over before the uin is checked, so the owner has received them
        // even when one of the checks below throws.
        if (!owner.store_user_cookies(completion.cookies)) return false;
        const auto uin = completion.cookies.find("uin");
        if (uin == completion.cookies.end()) {
            throw std::runtime_error("登录回应中没有 uin");
        }
        if (!is_qq_number(normalize_uin(uin->second))) {
            throw std::runtime_error("登录回应中的 uin 不是 QQ 号");
        }
        log("登录成功,欢迎您，" + uin->second, "SUCCESS");
        // Set before post_login so that an exception from it is logged but the login still counts
        // as complete.
        logged_in = true;
        owner.post_login();
    } catch (const HttpCancelled&) {
        // Whoever cancelled ended the login on purpose: nothing to report.
    } catch (const std::exception& error) {
        if (!cancel.cancelled()) log(std::string("登录过程问题：") + error.what(), "ERROR");
    }
    return logged_in;
}

}  // namespace

// The text is already percent-encoded because it becomes a query value inside other addresses;
// encoding it again would turn each "%2F" into "%252F".
std::string encoded_login_success_address() {
    return std::string("https%3A%2F%2F") + kLoginSuccessHost +
           "%2Fqzone%2Fv5%2Floginsucc.html%3Fpara%3Dizone";
}

std::string qr_fetch_address() {
    return service_base(Service::qq_login) +
           "/ptqrshow?appid=549000912&e=2&l=M&s=3&d=72&v=4&t=0.8692955245720428&daid=5&"
           "pt_3rd_aid=0";
}

std::string action_time_text(double unix_seconds) {
    char buffer[64];
    // Without a precision, to_chars writes the shortest digits that read back as the same double,
    // using a point in any locale. A whole number gets no point, so 1700000000 needs the ".0"
    // added below, while 1700000000.25 stays as it is.
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, unix_seconds, std::chars_format::fixed);
    std::string text(buffer, result.ptr);
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
}

// Both arguments enter the query unescaped, so time_text must hold plain digits and a point. Token
// 123 with "1700000000.5" yields "ptqrtoken=123" and "action=0-0-1700000000.5".
std::string qr_poll_address(std::uint32_t token, std::string_view time_text) {
    return service_base(Service::qq_login) + "/ptqrlogin?u1=" + encoded_login_success_address() +
           "&ptqrtoken=" + std::to_string(token) +
           "&ptredirect=0&h=1&t=1&g=1&from_ui=1&ptlang=2052&action=0-0-" + std::string(time_text) +
           "&js_ver=20032614&js_type=1&login_sig=&pt_uistyle=40&aid=549000912&daid=5&";
}

std::optional<std::string> status_text_for(std::string_view body) {
    static constexpr std::pair<const char*, const char*> kPhrases[] = {
        {"二维码未失效", kStatusNotExpired}, {"二维码认证中", kStatusConfirming},
        {"二维码已失效", kStatusExpired},    {"本次登录已被拒绝", kStatusRefused},
        {"登录成功", kStatusLoggedIn},
    };
    // Table order decides when a body holds several phrases: the first entry found wins, wherever
    // it stands in the body.
    for (const auto& [phrase, status] : kPhrases) {
        if (body.find(phrase) != std::string_view::npos) return status;
    }
    return std::nullopt;
}

std::optional<std::string> login_signature(std::string_view body) {
    static constexpr std::string_view kKey = "ptsigx=";
    // A signature counts only if "&" follows it on the same line; otherwise the search moves to
    // the next key. "ptsigx=abc&x" gives "abc", while "ptsigx=abc", a line break and "ptsigx=def&"
    // give "def". A key directly followed by "&" gives an empty string, not nullopt.
    for (auto at = body.find(kKey); at != std::string_view::npos; at = body.find(kKey, at + 1)) {
        const std::size_t start = at + kKey.size();
        const std::size_t end = body.find_first_of("&\n", start);
        if (end != std::string_view::npos && body[end] == '&') {
            return std::string(body.substr(start, end - start));
        }
    }
    return std::nullopt;
}

// Only the signature is encoded here. raw_uin goes in as it stands, so the caller must already
// have limited it to characters that cannot alter the query.
std::string completion_address(std::string_view raw_uin, std::string_view signature) {
    return service_base(Service::qzone_login) + "/check_sig?pttype=1&uin=" + std::string(raw_uin) +
           "&service=ptqrlogin&nodirect=0&ptsigx=" + percent_encoded(signature) +
           "&s_url=" + encoded_login_success_address() +
           "&f_url=&ptlang=2052&ptredirect=100&aid=549000912&daid=5&j_later=0&low_login_hour=0&"
           "regmaster=0&pt_login_type=3&pt_aid=0&pt_aaid=16&pt_light=0&pt_3rd_aid=0";
}

// Returns the picture as base64 and, as a side effect, replaces the session's qrsig. Failures give
// nullopt and leave the stored qrsig untouched.
std::optional<std::string> QR(SessionStore& session, const CancelToken& cancel) {
    try {
        HttpRequest request{qr_fetch_address()};
        request.deadline = kSmallAnswerDeadline;
        request.max_body = kSmallAnswerCap;
        request.cancel = cancel;
        const HttpResponse response = http_get(request);
        // http_get throws only for transport failures, so an error page would otherwise be encoded
        // as if it were the picture.
        if (response.status >= 400 && response.status <= 599) {
            throw HttpError("二维码服务回应错误状态 " + std::to_string(response.status));
        }
        std::string picture = base64_encode(response.body);
        // Checked before the session is written, so a fetch cancelled after its download does not
        // replace the stored signature.
        if (cancel.cancelled()) return std::nullopt;  // the login page it was for has ended
        const auto qrsig = response.cookies.find("qrsig");
        // A missing cookie clears the old value, so the next poll reports that there is no
        // signature instead of pairing an older one with this picture.
        session.set_qrsig(qrsig == response.cookies.end() ? std::nullopt
                                                          : std::optional(qrsig->second));
        return picture;
    } catch (const HttpCancelled&) {
        return std::nullopt;
    } catch (const std::exception& error) {
        if (cancel.cancelled()) return std::nullopt;
        print_trace(error);
        log(std::string("二维码获取问题：") + error.what(), "ERROR");
        return std::nullopt;
    }
}

// Matches by substring, so the status may carry other text around the final word.
bool is_final_status(std::string_view status_text) {
    for (const std::string_view final_state : {"已登录", "已拒绝", "已失效"}) {
        if (status_text.find(final_state) != std::string_view::npos) return true;
    }
    return false;
}

PollOutcome update_qr_code_status(const SessionStore& session, PollOwner& owner,
                                  const CancelToken& cancel) {
    const std::optional<std::string> qrsig = session.qrsig();
    if (!qrsig) {
        log("二维码状态问题：没有二维码签名，请刷新二维码", "ERROR");
        return {};
    }
    PollOutcome outcome;
    // Declared outside the try block because complete_login needs the poll's cookies, uin and
    // signature after it.
    HttpResponse poll;
    std::string raw_uin;
    std::string signature;
    try {
        // The token is computed from the same qrsig that is sent as the cookie, so the two belong
        // to one picture.
        HttpRequest request{qr_poll_address(ptqrToken(*qrsig), action_time_text(unix_now()))};
        request.cookies = {{"qrsig", *qrsig}};
        request.deadline = kSmallAnswerDeadline;
        request.max_body = kSmallAnswerCap;
        request.cancel = cancel;
        poll = http_get(request);
        const std::string body = valid_utf8(poll.body);
        outcome.status_text = status_text_for(body);
        // The owner hears of each recognised status, success included, before anything else can
        // fail; later early returns still carry that text in the outcome.
        if (outcome.status_text) owner.status_read(*outcome.status_text);
        // An empty optional is unequal to any text, so an unrecognised answer returns here too.
        if (outcome.status_text != kStatusLoggedIn) return outcome;
        // Only the first poll that sees this login's success goes on, so a success answer that
        // cannot be completed is reported once, not by every later poll.
        if (!owner.claim_completion()) return outcome;

        const auto uin = poll.cookies.find("uin");
        if (uin == poll.cookies.end()) throw std::runtime_error("登录成功的回应中没有 uin");
        raw_uin = uin->second;
        // The raw cookie goes into the completion address: only the prefix letter and digits.
        if (raw_uin.find_first_not_of("o0123456789") != std::string::npos ||
            !is_qq_number(normalize_uin(raw_uin))) {
            throw std::runtime_error("登录成功的回应中的 uin 不是 QQ 号");
        }
        std::optional<std::string> found = login_signature(body);
        if (!found) throw std::runtime_error("登录成功的回应中没有登录签名");
        signature = std::move(*found);
    } catch (const HttpCancelled&) {
        return outcome;
    } catch (const std::exception& error) {
        if (cancel.cancelled()) return outcome;
        print_trace(error);
        log(std::string("二维码状态问题：") + error.what(), "ERROR");
        return outcome;
    }
    // Called outside the try block, since complete_login logs its own request failures and tells a
    // finished login from a failed one by its result.
    outcome.logged_in = complete_login(owner, poll, raw_uin, signature, cancel);
    return outcome;
}

}  // namespace kelpmoor
