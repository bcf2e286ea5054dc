/*
 * Turns single header values into a cookie map change, a character set or a delay, keeping no
 * state between calls. Cookie attributes and content type parameters are cut at semicolons, then
 * at the first equals sign, and their names are trimmed and lowercased before they are compared.
 * Input that cannot be parsed is skipped or gives an empty result instead of an error. Dates go
 * through libcurl's parser, which reports failure as -1.
 */
#include "service/header_fields.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <stdexcept>

namespace kelpmoor {
namespace {

// Whether a Set-Cookie attribute list asks for the cookie to be removed rather than set.
bool expires_now(std::string_view attributes) {
    while (!attributes.empty()) {
        const auto semicolon = attributes.find(';');
        const std::string_view attribute = trim_field(attributes.substr(0, semicolon));
        // Advances before the attribute is judged, so the continue for one without a value, such
        // as Secure, cannot loop forever.
        attributes = semicolon == std::string_view::npos ? std::string_view{}
                                                         : attributes.substr(semicolon + 1);
        const auto equals = attribute.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string key = ascii_lower(trim_field(attribute.substr(0, equals)));
        const std::string value(trim_field(attribute.substr(equals + 1)));
        if (key == "max-age") {
            try {
                // stoll throws on text that has no leading number or is out of range, and the
                // catch then ignores the attribute. Max-Age=0 and Max-Age=-5 both mean removal.
                if (std::stoll(value) <= 0) return true;
            } catch (const std::exception&) {
            }
        } else if (key == "expires") {
            const std::time_t when = curl_getdate(value.c_str(), nullptr);
            // Without the -1 test an unreadable date would compare as long past and remove the
            // cookie.
            if (when != -1 && when <= std::time(nullptr)) return true;
        }
    }
    return false;
}

}  // namespace

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    // tolower is undefined for negative values, so bytes from 0x80 up are passed as unsigned char.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// The result points into the caller's characters and must not outlive them.
std::string_view trim_field(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

void apply_set_cookie(std::string_view value, std::map<std::string, std::string>& cookies) {
    const auto semicolon = value.find(';');
    const std::string_view pair = value.substr(0, semicolon);
    // Searching only before the first semicolon keeps an attribute's equals sign from matching:
    // "a=b=c; Path=/" stores "b=c" under "a".
    const auto equals = pair.find('=');
    if (equals == std::string_view::npos) return;
    std::string name(trim_field(pair.substr(0, equals)));
    if (name.empty()) return;
    if (semicolon != std::string_view::npos && expires_now(value.substr(semicolon + 1))) {
        cookies.erase(name);
        return;
    }
    cookies[std::move(name)] = std::string(trim_field(pair.substr(equals + 1)));
}

std::string content_type_charset(std::string_view value) {
    // Overwritten by each charset parameter, so the last one wins.
    std::string charset_found;
    while (!value.empty()) {
        const auto semicolon = value.find(';');
        const std::string_view parameter = trim_field(value.substr(0, semicolon));
        value =
            semicolon == std::string_view::npos ? std::string_view{} : value.substr(semicolon + 1);
        const auto equals = parameter.find('=');
        if (equals == std::string_view::npos) continue;
        if (ascii_lower(trim_field(parameter.substr(0, equals))) != "charset") continue;
        std::string_view charset = trim_field(parameter.substr(equals + 1));
        // The size test keeps a lone quote from counting as both the opening and the closing one.
        if (charset.size() >= 2 && charset.front() == '"' && charset.back() == '"') {
            charset = charset.substr(1, charset.size() - 2);
        }
        charset_found = ascii_lower(charset);
    }
    return charset_found;
}

std::optional<std::chrono::seconds> retry_after_seconds(std::string_view value, std::time_t now) {
    value = trim_field(value);
    if (value.empty()) return std::nullopt;
    if (std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        // Nine digits are more than three decades: anything longer is no delay a client keeps.
        if (value.size() > 9) return std::nullopt;
        long long seconds = 0;
        for (const char c : value) seconds = seconds * 10 + (c - '0');
        return std::chrono::seconds(seconds);
    }
    const std::time_t when = curl_getdate(std::string(value).c_str(), nullptr);
    if (when == -1) return std::nullopt;
    // With now at 1000, a date at 1120 gives 120 seconds and one at 900 gives 0.
    return std::chrono::seconds(std::max<std::time_t>(0, when - now));
}

}  // namespace kelpmoor
