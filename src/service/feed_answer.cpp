#include "service/feed_answer.h"

#include <charconv>

namespace kelpmoor {
namespace {

// A cursor over the start of an answer; every step reads forward only, so a check is linear.
class Reader {
  public:
    explicit Reader(std::string_view text) : text_(text) {}

    void skip_space() {
        while (at_ < text_.size() && is_space(text_[at_])) ++at_;
    }
    bool take(char c) {
        skip_space();
        if (at_ >= text_.size() || text_[at_] != c) return false;
        ++at_;
        return true;
    }
    std::string_view word() {
        skip_space();
        const std::size_t start = at_;
        while (at_ < text_.size() && is_word(text_[at_])) ++at_;
        return text_.substr(start, at_ - start);
    }
    // A member name: quoted with ' or ", or a bare word; nothing when there is none.
    std::optional<std::string_view> name() {
        skip_space();
        if (at_ < text_.size() && (text_[at_] == '"' || text_[at_] == '\'')) return quoted();
        const std::string_view bare = word();
        if (bare.empty()) return std::nullopt;
        return bare;
    }
    std::optional<long long> integer() {
        skip_space();
        long long value = 0;
        const char* begin = text_.data() + at_;
        const auto [end, error] = std::from_chars(begin, text_.data() + text_.size(), value);
        if (error != std::errc{} || end == begin) return std::nullopt;
        at_ += static_cast<std::size_t>(end - begin);
        return value;
    }
    // Skips a value that holds no object or list: a quoted text or a bare word.
    bool skip_scalar() {
        skip_space();
        if (at_ < text_.size() && (text_[at_] == '"' || text_[at_] == '\'')) {
            return quoted().has_value();
        }
        return !word().empty();
    }

  private:
    static bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
    static bool is_word(char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '$' || c == '.' || c == '-' || c == '+';
    }
    std::optional<std::string_view> quoted() {
        const char quote = text_[at_++];
        const std::size_t start = at_;
        while (at_ < text_.size() && text_[at_] != quote) at_ += text_[at_] == '\\' ? 2 : 1;
        if (at_ >= text_.size()) return std::nullopt;
        return text_.substr(start, at_++ - start);
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

// Whether the text ends where a callback call ends: ")" with an optional ";" and white space.
bool ends_as_call(std::string_view text) {
    const auto last = text.find_last_not_of(" \t\r\n");
    if (last == std::string_view::npos) return false;
    text = text.substr(0, last + 1);
    if (text.ends_with(';')) text.remove_suffix(1);
    return text.ends_with(')');
}

}  // namespace

std::optional<long long> jsonp_code(std::string_view text) {
    Reader reader(text);
    if (reader.word().empty() || !reader.take('(') || !reader.take('{')) return std::nullopt;
    while (true) {
        const auto name = reader.name();
        if (!name || !reader.take(':')) return std::nullopt;
        if (*name == "code") return reader.integer();
        if (!reader.skip_scalar() || !reader.take(',')) return std::nullopt;
    }
}

FeedAnswerCheck check_feed_answer(long status, std::string_view text, bool retry_after) {
    const std::optional<long long> code = jsonp_code(text);
    // A refused login is final whatever status carries it; trying again cannot help.
    if (code == kLoginRejectedCode) {
        return {FeedVerdict::login_rejected, "服务不再接受本次登录"};
    }
    if (status == 429) return {FeedVerdict::throttled, "服务回应状态 429（请求过多）"};
    if (status == 503 && retry_after) {
        return {FeedVerdict::throttled, "服务回应状态 503（服务暂时过载）"};
    }
    if (status != 200) {
        return {FeedVerdict::failed, "服务回应状态 " + std::to_string(status)};
    }
    if (!code) return {FeedVerdict::failed, "回应不是消息列表"};
    if (!ends_as_call(text)) return {FeedVerdict::failed, "回应不完整"};
    if (*code == kThrottledCode) {
        return {FeedVerdict::throttled, "服务回应错误码 -10001（使用人数过多）"};
    }
    if (*code != 0) return {FeedVerdict::failed, "服务回应错误码 " + std::to_string(*code)};
    return {FeedVerdict::good, {}};
}

}  // namespace kelpmoor
