// A card's text with the places a search matched marked: the text stays plain text, escaped
// for the label's rich text, and only the marked places are wrapped in a highlight.
#pragma once

#include <QString>
#include <cstddef>
#include <string_view>
#include <vector>

namespace kelpmoor {

struct TextMark {
    std::size_t begin = 0;  // byte offsets into the UTF-8 text
    std::size_t end = 0;
};

// The marks of one message card: in its text and in its comment's text.
struct MessageMarks {
    std::vector<TextMark> content;
    std::vector<TextMark> comment;
};

// Rich text that shows `text` exactly as plain text would, line breaks and runs of spaces
// included, with each of `marks` highlighted. Marks out of order, overlapping an earlier one or
// reaching past the end are left out.
QString marked_html(std::string_view text, const std::vector<TextMark>& marks);

}  // namespace kelpmoor
