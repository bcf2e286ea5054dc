/*
 * Makes three kinds of outside request under the small-answer deadline and size cap, and differs
 * in how it treats failure. The nickname path throws, first from lookup_nickname and then from
 * nickname_from, which takes the JSON that the first returned. The quote and announcement paths
 * catch standard exceptions and give fixed texts, so their callers need no error handling.
 */
#include "service/side_services.h"

#include <stdexcept>

#include "service/answer_excerpt.h"
#include "service/browser_headers.h"
#include "service/http_client.h"
#include "service/request_limits.h"
#include "service/service_addresses.h"
#include "service/text_decode.h"
#include "service/uin.h"

namespace kelpmoor {
namespace {

using namespace std::chrono_literals;

}  // namespace

nlohmann::json lookup_nickname(std::string_view uin, const CancelToken& cancel) {
    // The number goes into the query without percent-encoding, so it is checked before the address
    // is built.
    if (!is_qq_number(uin)) throw std::invalid_argument("昵称查询需要数字 QQ 号");
    HttpRequest request{service_base(Service::nickname) + "/api/qqnick?qq=" + std::string(uin)};
    request.deadline = kSmallAnswerDeadline;
    request.max_body = kSmallAnswerCap;
    request.cancel = cancel;
    const HttpResponse response = http_get(request);
    try {
        // The status is not looked at: an error answer with a JSON body is returned like any
        // other, and nickname_from decides whether it holds a name.
        return nlohmann::json::parse(response.body);
    } catch (const nlohmann::json::parse_error& error) {
        // The parser's text quotes what it read, which may be most of the answer.
        throw std::runtime_error("昵称查询的回应不是 JSON：" + answer_excerpt(error.what()));
    }
}

std::string nickname_from(const nlohmann::json& answer) {
    if (answer.is_object()) {
        const auto data = answer.find("data");
        if (data != answer.end() && data->is_object()) {
            const auto nickname = data->find("nickname");
            // An empty name would make every item of the feed look like the user's own post.
            if (nickname != data->end() && nickname->is_string() &&
                !nickname->get_ref<const std::string&>().empty())
                return nickname->get<std::string>();
        }
    }
    throw std::runtime_error("昵称查询的回应中没有 data.nickname");
}

std::optional<Quote> quote_from_answer(long status, std::string_view body) {
    if (status != 200) return std::nullopt;
    // With exceptions turned off, malformed JSON gives a discarded value, which is not an object
    // and so fails the next test.
    const nlohmann::json answer = nlohmann::json::parse(body, nullptr, false);
    if (!answer.is_object()) return std::nullopt;
    const auto quote = answer.find("hitokoto");
    const auto from = answer.find("from");
    if (quote == answer.end() || !quote->is_string() || from == answer.end() || !from->is_string())
        return std::nullopt;
    return Quote{quote->get<std::string>(), from->get<std::string>()};
}

Quote get_hitokoto(const CancelToken& cancel) {
    try {
        HttpRequest request{service_base(Service::quote) + "/"};
        request.headers = headers();
        request.deadline = kSmallAnswerDeadline;
        request.max_body = kSmallAnswerCap;
        request.cancel = cancel;
        const HttpResponse response = http_get(request);
        // An unusable answer falls out of the try block and reaches the same fixed quote as an
        // exception does.
        if (auto quote = quote_from_answer(response.status, response.body)) return *quote;
    } catch (const std::exception&) {
    }
    return {kFixedQuote, kFixedQuoteSource};
}

std::string fetch_announcement(const CancelToken& cancel) {
    try {
        HttpRequest request{announcement_address()};
        // The three-second limits apply to connecting and reading, while the longer deadline
        // bounds the transfer as a whole.
        request.connect_timeout = 3s;
        request.read_timeout = 3s;
        request.deadline = kSmallAnswerDeadline;
        request.max_body = kSmallAnswerCap;
        request.cancel = cancel;
        const HttpResponse response = http_get(request);
        return decode_text(response.body, response.charset);
    } catch (const std::exception&) {
        return kAnnouncementFallback;
    }
}

}  // namespace kelpmoor
