// Splits feed markup into text and tags: attributes in every quoting, self-closing syntax,
// comments, doctypes and processing instructions skipped, raw text inside script and style.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelpmoor::fragment {

// A stretch of text, either of the markup itself or of the decoded text the reader owns.
struct Piece {
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
    bool owned = false;
};

struct Attribute {
    Piece name;   // in lower case
    Piece value;  // references decoded; empty for an attribute written without a value
};

struct Token {
    enum class Kind { text, start_tag, end_tag, end_of_input };
    Kind kind = Kind::end_of_input;
    Piece text;  // the text (references decoded, except raw text), or the tag name in lower case
    std::uint32_t first_attribute = 0;  // start tags: their attributes in the attribute list
    std::uint32_t attribute_count = 0;
    bool self_closing = false;
};

// The largest markup the reader takes, so that every offset fits 32 bits with room to spare.
constexpr std::size_t kLargestMarkup = std::size_t{1} << 28;

class Tokenizer {
  public:
    // Decoded text goes to `owned`, the attributes of start tags to `attributes`; both outlive
    // the tokenizer. Throws std::length_error for markup over kLargestMarkup.
    Tokenizer(std::string_view markup, std::string& owned, std::vector<Attribute>& attributes);

    Token next();

  private:
    Token read_text();
    Token read_raw_text();
    // Reads a tag at the current "<"; false when the markup ends inside it (the tag is dropped).
    bool read_tag(bool end_tag, Token& token);
    void read_attributes(Token& token);
    void skip_comment();
    void skip_to_tag_end();
    Piece name_at(std::size_t begin, std::size_t end);
    Piece decoded(std::size_t begin, std::size_t end, bool attribute);
    bool starts_markup(std::size_t at) const;

    std::string_view in_;
    std::size_t pos_ = 0;
    std::string& owned_;
    std::vector<Attribute>& attributes_;
    std::string_view raw_text_end_;  // "script" or "style" while inside one, else empty
};

}  // namespace kelpmoor::fragment
