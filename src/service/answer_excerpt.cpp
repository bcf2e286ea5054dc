/*
 * Copies a text code point by code point until the limit or the end is reached, so the excerpt's
 * length depends on the limit and not on the answer.
 */
#include "service/answer_excerpt.h"

#include "model/utf8.h"

namespace kelpmoor {

std::string answer_excerpt(std::string_view text, std::size_t max_chars) {
    std::string excerpt;
    std::size_t pos = 0;
    for (std::size_t chars = 0; pos < text.size() && chars < max_chars; ++chars) {
        const CodePoint point = decode_utf8(text, pos);
        append_utf8(excerpt, point.value);
        pos += point.length;
    }
    if (pos < text.size()) excerpt += "…";
    return excerpt;
}

}  // namespace kelpmoor
