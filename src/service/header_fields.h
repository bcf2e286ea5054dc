// The response header fields the client reads: Set-Cookie into a cookie map, the character set
// that Content-Type declares, and the delay that Retry-After asks for.
#pragma once

#include <chrono>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kelpmoor {

// Applies one Set-Cookie value ("name=value; attributes") to `cookies`: sets the name, or removes
// it when the attributes expire it now. A value without a name or without "=" changes nothing.
void apply_set_cookie(std::string_view value, std::map<std::string, std::string>& cookies);

// ASCII lower case, and the text without the spaces, tabs and line ends around it, as header
// fields are compared and read.
std::string ascii_lower(std::string_view text);
std::string_view trim_field(std::string_view text);

// The charset parameter of a Content-Type value, lower case and unquoted; empty when none.
std::string content_type_charset(std::string_view value);

// The delay a Retry-After value asks for: its seconds ("120"), or the time from `now` to its date
// (0 for a date already past); nothing for anything else.
std::optional<std::chrono::seconds> retry_after_seconds(std::string_view value,
                                                        std::time_t now = std::time(nullptr));

}  // namespace kelpmoor
