/*
 * Turns a markup fragment into a flat array of nodes and answers name, attribute and text queries
 * from it. The constructor does all the parsing: build() pulls tokens in order, keeps a stack of
 * open elements and fixes an element's `end` when it is popped. Tag names become numbers, so
 * matching an end tag compares integers. Nodes store offsets, which view() resolves against the
 * caller's markup or `owned_`, so `owned_` can grow while nodes already refer to it.
 */
#include "harvest/fragment_tree.h"

#include <initializer_list>
#include <utility>

#include "harvest/fragment_references.h"

namespace kelpmoor::fragment {
namespace {

// The number of a known element name, or kOtherNames.
std::uint32_t known_name(std::string_view name) {
    const auto pick = [&](std::initializer_list<std::pair<std::string_view, Name>> names) {
        for (const auto& [known, number] : names) {
            if (known == name) return static_cast<std::uint32_t>(number);
        }
        return static_cast<std::uint32_t>(kOtherNames);
    };
    // The length picks the few candidates, so a name is compared only with known names of its own
    // size.
    switch (name.size()) {
        case 1:
            return pick({{"a", kA}, {"p", kP}});
        case 2:
            return pick({{"li", kLi}, {"br", kBr}, {"hr", kHr}, {"rt", kRt}, {"rp", kRp}});
        case 3:
            return pick({{"div", kDiv}, {"img", kImg}, {"col", kCol}, {"wbr", kWbr}});
        case 4:
            return pick({{"span", kSpan},
                         {"link", kLink},
                         {"meta", kMeta},
                         {"area", kArea},
                         {"base", kBase}});
        case 5:
            return pick({{"style", kStyle},
                         {"input", kInput},
                         {"embed", kEmbed},
                         {"param", kParam},
                         {"track", kTrack}});
        case 6:
            return pick({{"script", kScript}, {"source", kSource}, {"keygen", kKeygen}});
        case 8:
            return pick({{"template", kTemplate}});
        default:
            return kOtherNames;
    }
}

// Relies on the order of `Name`: the void elements run from kArea to kWbr, with kImg apart from
// them. A new void element must go inside that range.
bool is_void(std::uint32_t name) {
    return name == kImg || (name >= kArea && name <= kWbr);
}

// Whether `written` is `lower` in any case.
bool same_in_lower_case(std::string_view written, std::string_view lower) {
    if (written.size() != lower.size()) return false;
    for (std::size_t i = 0; i < written.size(); ++i) {
        const char c = written[i];
        // Only A to Z are folded, so `lower` must hold no capitals; one there could never match.
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != lower[i]) return false;
    }
    return true;
}

// Also a range over `Name`, from kScript to kRp, so reordering the enum changes what counts as
// text.
bool hides_text(std::uint32_t name) {
    return name >= kScript && name <= kRp;
}

}  // namespace

Tree::Tree(std::string_view markup) : markup_(markup) {
    build();
}

std::string_view Tree::view(const Piece& piece) const {
    const std::string_view source = piece.owned ? std::string_view(owned_) : markup_;
    return source.substr(piece.offset, piece.size);
}

std::string_view Tree::source(std::uint32_t element) const {
    const Node& n = nodes_[element];
    return markup_.substr(n.source_begin, n.source_end - n.source_begin);
}

std::string_view Tree::text(std::uint32_t node) const {
    return view(nodes_[node].piece);
}

std::optional<std::string_view> Tree::attribute(std::uint32_t element,
                                                std::string_view name) const {
    const Node& n = nodes_[element];
    // The class value was decoded during the build, so this lookup skips reading the attributes.
    if (name == "class") return n.has_class ? std::optional(view(n.class_value)) : std::nullopt;
    const std::string_view markup = view(n.piece);
    std::size_t pos = 0;
    AttributeSpan span;
    while (read_attribute(markup, pos, span) == AttributeStep::attribute) {
        if (!same_in_lower_case(span.name, name)) continue;
        if (span.value.find('&') == std::string_view::npos) return span.value;
        // A deque keeps its elements in place as it grows, so views returned by earlier calls stay
        // valid.
        std::string& value = decoded_values_.emplace_back();
        decode_references(span.value, ReferenceContext::attribute, value);
        return value;
    }
    return std::nullopt;
}

void Tree::append_text(std::uint32_t element, std::string& out) const {
    if (hides_text(nodes_[element].name)) return;
    const std::uint32_t end = nodes_[element].end;
    // Starts after the element itself, so a text node passed in, whose `end` is the next number,
    // appends nothing.
    for (std::uint32_t node = element + 1; node < end;) {
        const Node& n = nodes_[node];
        if (n.name == kTextNode) {
            out += view(n.piece);
            ++node;
        } else {
            // Jumping to `end` skips a whole subtree: a script at node 4 with `end` 6 continues at
            // node 6.
            node = hides_text(n.name) ? n.end : node + 1;
        }
    }
}

std::uint32_t Tree::name_number(std::string_view name) {
    if (const std::uint32_t known = known_name(name); known != kOtherNames) return known;
    if (const auto found = other_names_.find(name); found != other_names_.end()) {
        return found->second;
    }
    const auto number = static_cast<std::uint32_t>(kOtherNames + other_names_.size());
    // The map's key views the copy in the deque, not `name`, whose characters may lie in `owned_`
    // and move when it grows.
    other_names_.emplace(other_name_texts_.emplace_back(name), number);
    return number;
}

void Tree::build() {
    Tokenizer tokenizer(markup_, owned_);
    std::vector<std::uint32_t> open;        // the open elements, innermost last
    std::vector<std::uint32_t> open_count;  // open elements by name number
    nodes_.reserve(markup_.size() / 16);
    const auto close_top = [&](std::size_t source_end) {
        const std::uint32_t node = open.back();
        open.pop_back();
        // size() is the number the next node will get, hence one past the last descendant.
        nodes_[node].end = size();
        nodes_[node].source_end = static_cast<std::uint32_t>(source_end);
        --open_count[nodes_[node].name];
    };

    // Offsets fit 32 bits: the tokenizer refuses markup over kLargestMarkup.
    for (auto begin = static_cast<std::uint32_t>(tokenizer.position());;
         begin = static_cast<std::uint32_t>(tokenizer.position())) {
        const Token token = tokenizer.next();
        if (token.kind == Token::Kind::end_of_input) break;
        const auto after = static_cast<std::uint32_t>(tokenizer.position());
        if (token.kind == Token::Kind::text) {
            nodes_.push_back({kTextNode, size() + 1, token.text, {}, false, begin, after});
            continue;
        }
        const std::uint32_t name = name_number(view(token.text));
        // Must precede any use of open_count[name], as a new name's number may lie past the end.
        if (name >= open_count.size()) open_count.resize(name + 1, 0);
        // A nonzero count guarantees a match on the stack, so the loop below cannot empty it. For
        // "<div><p>x</div>", the p's source ends at 9, before the end tag, and the div's at 15,
        // after it; both get `end` 3.
        if (token.kind == Token::Kind::end_tag) {
            // Each element is closed once, so the pops over the whole page stay linear.
            if (open_count[name] == 0) continue;
            while (nodes_[open.back()].name != name) close_top(begin);
            close_top(after);
            continue;
        }
        const std::uint32_t node = size();
        // The `end` and source end set here are final for an element that is never opened; for
        // others close_top overwrites them.
        nodes_.push_back(
            {name, node + 1, token.attributes, token.class_value, token.has_class, begin, after});
        if (!token.self_closing && !is_void(name)) {
            open.push_back(node);
            ++open_count[name];
        }
    }
    while (!open.empty()) close_top(markup_.size());
}

}  // namespace kelpmoor::fragment
