// The two response header fields the client reads: Set-Cookie into a cookie map, and the
// character set that Content-Type declares.
#pragma once

#include <map>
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

}  // namespace kelpmoor
