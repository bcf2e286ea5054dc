#include "harvest/fragment_tree.h"

#include <array>
#include <utility>

namespace kelpmoor::fragment {
namespace {

constexpr std::array<std::pair<std::string_view, Name>, kOtherNames - 1> kKnownNames = {{
    {"a", kA},           {"div", kDiv},       {"img", kImg},
    {"li", kLi},         {"p", kP},           {"span", kSpan},
    {"script", kScript}, {"style", kStyle},   {"template", kTemplate},
    {"rt", kRt},         {"rp", kRp},         {"area", kArea},
    {"base", kBase},     {"br", kBr},         {"col", kCol},
    {"embed", kEmbed},   {"hr", kHr},         {"input", kInput},
    {"keygen", kKeygen}, {"link", kLink},     {"meta", kMeta},
    {"param", kParam},   {"source", kSource}, {"track", kTrack},
    {"wbr", kWbr},
}};

bool is_void(std::uint32_t name) {
    return name == kImg || (name >= kArea && name <= kWbr);
}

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

std::string_view Tree::text(std::uint32_t node) const {
    const Node& n = nodes_[node];
    return view(Piece{n.first, n.count, n.owned});
}

std::optional<std::string_view> Tree::attribute(std::uint32_t element,
                                                std::string_view name) const {
    const Node& n = nodes_[element];
    for (std::uint32_t i = n.first; i < n.first + n.count; ++i) {
        if (view(attributes_[i].name) == name) return view(attributes_[i].value);
    }
    return std::nullopt;
}

void Tree::append_text(std::uint32_t element, std::string& out) const {
    if (hides_text(nodes_[element].name)) return;
    const std::uint32_t end = nodes_[element].end;
    for (std::uint32_t node = element + 1; node < end;) {
        const Node& n = nodes_[node];
        if (n.name == kTextNode) {
            out += view(Piece{n.first, n.count, n.owned});
            ++node;
        } else {
            node = hides_text(n.name) ? n.end : node + 1;
        }
    }
}

std::uint32_t Tree::name_number(std::string_view name) {
    for (const auto& [known, number] : kKnownNames) {
        if (known.size() == name.size() && known == name) return number;
    }
    if (const auto found = other_names_.find(name); found != other_names_.end()) {
        return found->second;
    }
    const auto number = static_cast<std::uint32_t>(kOtherNames + other_names_.size());
    other_names_.emplace(other_name_texts_.emplace_back(name), number);
    return number;
}

void Tree::build() {
    Tokenizer tokenizer(markup_, owned_, attributes_);
    std::vector<std::uint32_t> open;        // the open elements, innermost last
    std::vector<std::uint32_t> open_count;  // open elements by name number
    nodes_.reserve(markup_.size() / 16);
    const auto close_top = [&] {
        const std::uint32_t node = open.back();
        open.pop_back();
        nodes_[node].end = size();
        --open_count[nodes_[node].name];
    };

    for (Token token = tokenizer.next(); token.kind != Token::Kind::end_of_input;
         token = tokenizer.next()) {
        if (token.kind == Token::Kind::text) {
            nodes_.push_back(
                {kTextNode, size() + 1, token.text.offset, token.text.size, token.text.owned});
            continue;
        }
        const std::uint32_t name = name_number(view(token.text));
        if (name >= open_count.size()) open_count.resize(name + 1, 0);
        if (token.kind == Token::Kind::end_tag) {
            // Each element is closed once, so the pops over the whole page stay linear.
            if (open_count[name] == 0) continue;
            while (nodes_[open.back()].name != name) close_top();
            close_top();
            continue;
        }
        const std::uint32_t node = size();
        nodes_.push_back({name, node + 1, token.first_attribute, token.attribute_count, false});
        if (!token.self_closing && !is_void(name)) {
            open.push_back(node);
            ++open_count[name];
        }
    }
    while (!open.empty()) close_top();
}

}  // namespace kelpmoor::fragment
