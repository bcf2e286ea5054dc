/*
 * Compares a received HTTP request with what the client is expected to send and hands the
 * differences back as text instead of failing. Queries are walked left to right against a list of
 * fixed and variable pieces, cookies are compared as an exact set, and the browser headers are
 * tested for being right or for being absent. The query checks work on the raw request target, so
 * percent-encoding and parameter order count. The functions share no state, and an empty string or
 * list means that nothing was found.
 */
#include "request_checks.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "expected_requests.h"

namespace kelpmoor::sim {
namespace {

// The dots are added only when something was cut off, so a quoted text without them is shown
// whole.
std::string excerpt(std::string_view text, std::size_t length) {
    std::string shown(text.substr(0, length));
    if (text.size() > length) shown += "...";
    return shown;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The value the browser header `name` must have on `request`.
std::string wanted_header(std::string_view name, std::string_view value,
                          const httplib::Request& request) {
    // The table's value is ignored for this header: it has to equal the Host header of the same
    // request.
    return name == expected::kAuthority ? request.get_header_value("Host") : std::string(value);
}

}  // namespace

QueryPiece fixed(std::string text) {
    return {std::move(text), false};
}
QueryPiece value(std::string name) {
    return {std::move(name), true};
}

// On a mismatch the values gathered so far stay in the result, so check that `problem` is empty
// before reading `values` by index. The pieces fixed("qq="), value("qq") on "qq=123" give the
// single value "123".
QueryMatch match_query(std::string_view query, const std::vector<QueryPiece>& pieces) {
    QueryMatch match;
    std::string_view rest = query;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const QueryPiece& piece = pieces[i];
        if (!piece.value) {
            if (!rest.starts_with(piece.text)) {
                match.problem = "expected \"" + piece.text + "\" where the query reads \"" +
                                excerpt(rest, piece.text.size() + 8) + "\"";
                return match;
            }
            rest.remove_prefix(piece.text.size());
            continue;
        }
        // Without a further "&", find() gives npos and the minimum turns it into the rest's
        // length. The "&" itself is left in place, so the next fixed piece has to begin with it.
        // An empty value is accepted.
        std::size_t end = std::min(rest.find('&'), rest.size());
        match.values.emplace_back(rest.substr(0, end));
        rest.remove_prefix(end);
    }
    if (!rest.empty()) match.problem = "unexpected text at the end: \"" + excerpt(rest, 40) + "\"";
    return match;
}

// The view points into `request.target` and must not outlive the request. "/a?b?c" gives "b?c".
std::string_view raw_query(const httplib::Request& request) {
    std::string_view target = request.target;
    std::size_t mark = target.find('?');
    return mark == std::string_view::npos ? std::string_view{} : target.substr(mark + 1);
}

std::string_view raw_path(const httplib::Request& request) {
    std::string_view target = request.target;
    return target.substr(0, target.find('?'));
}

CookieList request_cookies(const httplib::Request& request) {
    CookieList cookies;
    std::size_t count = request.get_header_value_count("Cookie");
    for (std::size_t n = 0; n < count; ++n) {
        const std::string text = request.get_header_value("Cookie", n);
        std::string_view header = text;
        while (!header.empty()) {
            std::size_t end = std::min(header.find(';'), header.size());
            std::string_view pair = trim(header.substr(0, end));
            // Skips the semicolon too. The last pair has none, and the minimum keeps the view from
            // being cut past its end.
            header.remove_prefix(std::min(end + 1, header.size()));
            if (pair.empty()) continue;
            // Splits at the first "=", so "a=b=c" becomes the name "a" with the value "b=c".
            std::size_t equals = pair.find('=');
            if (equals == std::string_view::npos) {
                cookies.emplace_back(std::string(pair), "");
            } else {
                cookies.emplace_back(std::string(pair.substr(0, equals)),
                                     std::string(pair.substr(equals + 1)));
            }
        }
    }
    return cookies;
}

std::vector<std::string> cookie_problems(const CookieList& sent,
                                         const std::map<std::string, std::string>& expected) {
    std::vector<std::string> problems;
    std::map<std::string, std::size_t> seen;
    for (const auto& [name, value] : sent) {
        // Testing for exactly 2 reports a repeated cookie once, however many copies follow; the
        // value of each copy is still compared below.
        if (++seen[name] == 2) problems.push_back("cookie " + name + " sent more than once");
        auto wanted = expected.find(name);
        if (wanted == expected.end()) {
            problems.push_back("unexpected cookie " + name);
        } else if (wanted->second != value) {
            problems.push_back("cookie " + name + " has a different value");
        }
    }
    for (const auto& [name, value] : expected) {
        if (!seen.contains(name)) problems.push_back("cookie " + name + " missing");
    }
    return problems;
}

std::vector<std::string> browser_header_problems(const httplib::Request& request) {
    std::vector<std::string> problems;
    for (const auto& [name, value] : expected::kBrowserHeaders) {
        std::string key(name);
        const std::string wanted = wanted_header(name, value, request);
        std::size_t count = request.get_header_value_count(key);
        if (count == 0) {
            problems.push_back("header " + key + " missing");
        } else if (count > 1) {
            problems.push_back("header " + key + " sent " + std::to_string(count) + " times");
        } else if (request.get_header_value(key) != wanted) {
            problems.push_back("header " + key + " is \"" + request.get_header_value(key) +
                               "\", expected \"" + wanted + "\"");
        }
    }
    return problems;
}

std::vector<std::string> stray_browser_headers(const httplib::Request& request) {
    std::vector<std::string> stray;
    for (const auto& [name, value] : expected::kBrowserHeaders) {
        std::string key(name);
        // A header of the same name with another value is not stray, because a client library may
        // send its own default for it.
        const std::string browser_value = wanted_header(name, value, request);
        std::size_t count = request.get_header_value_count(key);
        for (std::size_t n = 0; n < count; ++n) {
            if (request.get_header_value(key, n) == browser_value) {
                stray.push_back(key);
                break;
            }
        }
    }
    return stray;
}

std::string time_problem(std::string_view text, double now_seconds) {
    std::size_t point = text.find('.');
    bool digits_only = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || c == '.';
    });
    // Rejects "17", ".5", "5." and "1.2.3"; the last one passes the character test above and fails
    // on its second point.
    if (!digits_only || point == std::string_view::npos || point == 0 || point + 1 == text.size() ||
        text.find('.', point + 1) != std::string_view::npos) {
        return "time \"" + std::string(text) + "\" is not seconds with a decimal fraction";
    }
    double seconds = std::strtod(std::string(text).c_str(), nullptr);
    // The wide margin still catches a wrong unit: milliseconds are about a thousand times too
    // large.
    if (std::fabs(seconds - now_seconds) > 600) {
        return "time \"" + std::string(text) + "\" is not the current Unix time in seconds";
    }
    return {};
}

}  // namespace kelpmoor::sim
