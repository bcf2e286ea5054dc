// Splits feed markup into text and tags: attributes in every quoting, self-closing syntax,
// comments, doctypes and processing instructions skipped, raw text inside script and style.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelpmoor::fragment {

// A stretch of text, either of the markup itself or of the decoded text the reader owns.
struct Piece {
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
    bool owned = false;
};

struct Token {
    enum class Kind { text, start_tag, end_tag, end_of_input };
    Kind kind = Kind::end_of_input;
    Piece text;  // the text (references decoded, except raw text), or the tag name in lower case
    // Start tags: the markup of their attributes, read again when asked for, and the value of
    // the class attribute (references decoded), which every search by class needs.
    Piece attributes;
    Piece class_value;
    bool has_class = false;
    bool self_closing = false;
};

// One attribute as the markup writes it: the name in any case, references not yet decoded.
struct AttributeSpan {
    std::string_view name;
    std::string_view value;  // empty for an attribute written without a value
};

enum class AttributeStep { attribute, tag_end, self_closing_tag_end, markup_end };

// Reads what follows `pos` in the attribute markup of a tag and moves past it: an attribute
// (in `span`), the ">" or "/>" that ends the tag, or the end of `markup`.
AttributeStep read_attribute(std::string_view markup, std::size_t& pos, AttributeSpan& span);

// The largest markup the reader takes, so that every offset fits 32 bits with room to spare.
constexpr std::size_t kLargestMarkup = std::size_t{1} << 28;

class Tokenizer {
  public:
    // Decoded text and lower-cased names go to `owned`, which outlives the tokenizer. Throws
    // std::length_error for markup over kLargestMarkup.
    Tokenizer(std::string_view markup, std::string& owned);

    Token next();
    // The offset in the markup where the next token's reading starts.
    std::size_t position() const { return pos_; }

  private:
    Token read_text();
    Token read_raw_text();
    // Reads a tag at the current "<"; false when the markup ends inside it (the tag is dropped).
    bool read_tag(bool end_tag, Token& token);
    // Moves past the attributes and the ">"; false when the markup ends first.
    bool read_attributes(Token& token);
    void skip_comment();
    void skip_to_tag_end();
    Piece name_at(std::size_t begin, std::size_t end);
    Piece decoded(std::size_t begin, std::size_t end, bool in_attribute);
    bool starts_markup(std::size_t at) const;
    // The position of the next "<" from `at`, or the end of the markup.
    std::size_t next_open_bracket(std::size_t at) const;

    std::string_view in_;
    std::size_t pos_ = 0;
    std::string& owned_;
    std::string_view raw_text_end_;  // "script" or "style" while inside one, else empty
};

}  // namespace kelpmoor::fragment
