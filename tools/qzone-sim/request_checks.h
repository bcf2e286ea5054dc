// Checks on what a client sent: query texts against a template, cookies, the browser header set.
// Each check gives the problems it found as readable lines; no line repeats a cookie's value.
#pragma once

#include <httplib.h>

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelpmoor::sim {

using CookieList = std::vector<std::pair<std::string, std::string>>;

// One piece of a query template: fixed text, or a value that runs up to the next "&".
struct QueryPiece {
    std::string text;  // the fixed text, or the value's name
    bool value = false;
};
QueryPiece fixed(std::string text);
QueryPiece value(std::string name);

struct QueryMatch {
    std::vector<std::string> values;  // the values in template order
    std::string problem;              // empty when the query fits the template
};

// Fits `query` to the template; the last piece must end the query.
QueryMatch match_query(std::string_view query, const std::vector<QueryPiece>& pieces);

// The raw query (after the first "?") and the raw path of a request target.
std::string_view raw_query(const httplib::Request& request);
std::string_view raw_path(const httplib::Request& request);

// Every cookie of every Cookie header, in order.
CookieList request_cookies(const httplib::Request& request);

// Differences between the cookies sent and the exact set expected.
std::vector<std::string> cookie_problems(const CookieList& sent,
                                         const std::map<std::string, std::string>& expected);

// Headers of the browser set that are missing, repeated or differ.
std::vector<std::string> browser_header_problems(const httplib::Request& request);

// Headers of the browser set present with the browser's value, on a request that must go without.
std::vector<std::string> stray_browser_headers(const httplib::Request& request);

// What is wrong with a poll's time: it must be Unix seconds as a decimal fraction
// ("1700000000.25", a whole second "1700000000.0") within ten minutes of `now_seconds`.
std::string time_problem(std::string_view text, double now_seconds);

}  // namespace kelpmoor::sim
