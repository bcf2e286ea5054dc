// Character references of markup: the named ones of HTML (legacy names without ";" included)
// and the numeric ones, decoded in text and in attribute values.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kelpmoor::fragment {

struct NamedReference {
    std::string_view name;   // without the leading "&"; ends in ";" except for the legacy names
    std::string_view value;  // UTF-8
};

// Sorted by name (byte order).
extern const NamedReference kNamedReferences[];
extern const std::size_t kNamedReferenceCount;

// In an attribute value a legacy name followed by "=" or a letter or digit stays as written, so
// query strings such as "?a=1&copy=2" survive.
enum class ReferenceContext { text, attribute };

// Appends `in` to `out` with every character reference replaced by its characters. Unknown or
// malformed references stay as written.
void decode_references(std::string_view in, ReferenceContext context, std::string& out);

// Appends the UTF-8 form of `code_point` (at most U+10FFFF, no surrogate) to `out`.
void append_utf8(char32_t code_point, std::string& out);

}  // namespace kelpmoor::fragment
