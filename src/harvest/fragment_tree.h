// The lenient tree of a markup fragment, as a tag-soup reader builds it: a start tag never closes
// an open element, an end tag closes the nearest open element of its name and all opened inside
// it, a stray end tag is ignored, void elements hold nothing, and what is open at the end closes
// there. Nodes are kept flat in document order, so no walk over it needs recursion.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "harvest/fragment_tokenizer.h"

namespace kelpmoor::fragment {

// Element names the reader knows by number; every other name gets a number from kOtherNames on.
enum Name : std::uint32_t {
    kTextNode,
    kA,
    kDiv,
    kImg,  // void
    kLi,
    kP,
    kSpan,
    // Elements whose contents are not text.
    kScript,
    kStyle,
    kTemplate,
    kRt,
    kRp,
    // Void elements.
    kArea,
    kBase,
    kBr,
    kCol,
    kEmbed,
    kHr,
    kInput,
    kKeygen,
    kLink,
    kMeta,
    kParam,
    kSource,
    kTrack,
    kWbr,
    kOtherNames,
};

class Tree {
  public:
    // Reads `markup`, which must outlive the tree. Throws std::length_error for markup over
    // kLargestMarkup.
    explicit Tree(std::string_view markup);

    // Nodes are numbered 0 to size() - 1 in document order; an element's descendants are the
    // nodes after it up to end().
    std::uint32_t size() const { return static_cast<std::uint32_t>(nodes_.size()); }
    std::uint32_t name(std::uint32_t node) const { return nodes_[node].name; }
    bool is_element(std::uint32_t node) const { return nodes_[node].name != kTextNode; }
    std::uint32_t end(std::uint32_t node) const { return nodes_[node].end; }

    // The markup an element was read from: its start tag up to the end of its end tag (or to
    // where something closed it).
    std::string_view source(std::uint32_t element) const;

    // The text of a text node, references decoded.
    std::string_view text(std::uint32_t node) const;

    // The value of an element's attribute of the lower-case `name` (the first when repeated),
    // references decoded. Attributes are read from the markup when asked for, which keeps the
    // tree small.
    std::optional<std::string_view> attribute(std::uint32_t element, std::string_view name) const;

    // Appends the character data inside `element` at any depth, in document order. Comments and
    // the contents of script, style, template, rt and rp are not text.
    void append_text(std::uint32_t element, std::string& out) const;

  private:
    struct Node {
        std::uint32_t name;
        std::uint32_t end;
        Piece piece;        // text: the text; element: the markup of its attributes
        Piece class_value;  // element: the value of its class attribute, when it has one
        bool has_class;
        std::uint32_t source_begin;  // offsets in the markup of what the node was read from
        std::uint32_t source_end;
    };

    std::string_view view(const Piece& piece) const;
    std::uint32_t name_number(std::string_view name);
    void build();

    std::string_view markup_;
    std::string owned_;
    mutable std::deque<std::string> decoded_values_;  // attribute values with references
    std::vector<Node> nodes_;
    std::unordered_map<std::string_view, std::uint32_t> other_names_;
    std::deque<std::string> other_name_texts_;
};

}  // namespace kelpmoor::fragment
