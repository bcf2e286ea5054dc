#include "harvest/item_parser.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "harvest/display_time.h"
#include "harvest/fragment_tree.h"
#include "model/white_space.h"

namespace kelpmoor {
namespace {

using fragment::Tree;

constexpr std::string_view kItemClass = "f-single f-s-s";
constexpr std::string_view kAuthorClass = "f-name q_namecard";
constexpr std::string_view kTimeClass = "info-detail";
constexpr std::string_view kTextClass = "txt-box-title ellipsis-one";
constexpr std::string_view kImageAnchorClass = "img-item";
constexpr std::string_view kStateClass = "ui-mr10 state";
constexpr std::string_view kCommentClass = "comments-content font-b";

constexpr std::string_view kUnknownUin = "123456";
constexpr std::size_t kLinkPrefixLength = 9;  // code points before the QQ number in "link"

// Picture addresses are rewritten to the small picture, in this order.
constexpr std::string_view kLargeQuery = "/m&ek=1&kp=1";
constexpr std::string_view kSmallQuery = "/s&ek=1&kp=1";
constexpr std::string_view kLargePath = "!/m/";
constexpr std::string_view kSmallPath = "!/s/";

// Class rule: a one-name string matches when the name is among the element's class names; a
// several-name string matches when the class names joined by single spaces equal it.
bool class_matches(std::string_view class_value, std::string_view wanted) {
    if (class_value == wanted) return true;  // as the feed writes it
    const std::size_t first_space = wanted.find(' ');
    const bool several = first_space != std::string_view::npos;
    // Every match holds the wanted (first) name as it stands.
    if (class_value.find(wanted.substr(0, first_space)) == std::string_view::npos) return false;
    std::size_t matched = 0;  // length of `wanted` matched so far (several names)
    bool any_name = false;
    std::size_t at = 0;
    while (at < class_value.size()) {
        if (const std::size_t space = white_space_length(class_value, at)) {
            at += space;
            continue;
        }
        std::size_t end = at;
        while (end < class_value.size() && white_space_length(class_value, end) == 0) ++end;
        const std::string_view name = class_value.substr(at, end - at);
        at = end;
        if (!several) {
            if (name == wanted) return true;
            continue;
        }
        if (any_name) {
            if (matched >= wanted.size() || wanted[matched] != ' ') return false;
            ++matched;
        }
        if (wanted.substr(matched, name.size()) != name) return false;
        matched += name.size();
        any_name = true;
    }
    return several && any_name && matched == wanted.size();
}

// What an element is to the item parser; one element may play several roles.
enum Role : unsigned {
    kItem,
    kAuthor,
    kTime,
    kText,
    kImageAnchor,
    kState,
    kCommentBlock,
    kImage,
    kRoleCount,
};

constexpr std::uint32_t kNone = UINT32_MAX;

unsigned roles_of(const Tree& tree, std::uint32_t node) {
    const std::uint32_t name = tree.name(node);
    if (name == fragment::kImg) return 1u << kImage;
    if (name != fragment::kLi && name != fragment::kA && name != fragment::kDiv &&
        name != fragment::kP && name != fragment::kSpan) {
        return 0u;
    }
    const auto value = tree.attribute(node, "class");
    if (!value) return 0u;
    const auto role_if = [&](std::string_view wanted, Role role) {
        return class_matches(*value, wanted) ? 1u << role : 0u;
    };
    switch (name) {
        case fragment::kLi:
            return role_if(kItemClass, kItem);
        case fragment::kA:
            return role_if(kAuthorClass, kAuthor) | role_if(kImageAnchorClass, kImageAnchor);
        case fragment::kDiv:
            return role_if(kTimeClass, kTime) | role_if(kCommentClass, kCommentBlock);
        case fragment::kP:
            return role_if(kTextClass, kText);
        default:
            return role_if(kStateClass, kState);
    }
}

// The parts of one feed item, each the first match among its descendants (kNone when absent),
// with the first state span of its comment block and the first image of its image anchor.
struct ItemParts {
    std::uint32_t item = kNone;
    std::array<std::uint32_t, kRoleCount> first{};
    std::uint32_t comment_state = kNone;
    std::uint32_t anchor_image = kNone;
};

// Finds every feed item and its parts in one backward pass: walking from the last node to the
// first, `next[role]` is the first node after the current one that plays the role, so each
// "first descendant" is known at once, however the items and their parts nest.
std::vector<ItemParts> find_items(const Tree& tree) {
    std::array<std::uint32_t, kRoleCount> next;
    next.fill(kNone);
    const auto first_inside = [&](unsigned role, std::uint32_t node) {
        return next[role] < tree.end(node) ? next[role] : kNone;
    };
    // First state span of each comment block, first image of each image anchor, by node.
    std::unordered_map<std::uint32_t, std::uint32_t> comment_states;
    std::unordered_map<std::uint32_t, std::uint32_t> anchor_images;
    std::vector<ItemParts> items;
    for (std::uint32_t node = tree.size(); node-- > 0;) {
        if (!tree.is_element(node)) continue;
        const unsigned roles = roles_of(tree, node);
        if (roles == 0) continue;
        if (roles & (1u << kCommentBlock)) comment_states[node] = first_inside(kState, node);
        if (roles & (1u << kImageAnchor)) anchor_images[node] = first_inside(kImage, node);
        if (roles & (1u << kItem)) {
            ItemParts parts;
            parts.item = node;
            for (unsigned role = 0; role < kRoleCount; ++role) {
                parts.first[role] = first_inside(role, node);
            }
            if (parts.first[kCommentBlock] != kNone) {
                parts.comment_state = comment_states[parts.first[kCommentBlock]];
            }
            if (parts.first[kImageAnchor] != kNone) {
                parts.anchor_image = anchor_images[parts.first[kImageAnchor]];
            }
            items.push_back(parts);
        }
        for (unsigned role = 0; role < kRoleCount; ++role) {
            if (roles & (1u << role)) next[role] = node;
        }
    }
    std::reverse(items.begin(), items.end());
    return items;
}

// The text of elements, each gathered once: nested feed items share their inner parts, and a
// part shared by many items must not be read again for each.
class Texts {
  public:
    Texts(const Tree& tree, bool shared) : tree_(tree), shared_(shared) {}

    std::string operator()(std::uint32_t element) {
        if (!shared_) return gather(element);
        const auto [found, inserted] = cache_.try_emplace(element);
        if (inserted) found->second = gather(element);
        return found->second;
    }

  private:
    std::string gather(std::uint32_t element) const {
        std::string text;
        tree_.append_text(element, text);
        return text;
    }

    const Tree& tree_;
    bool shared_;
    std::unordered_map<std::uint32_t, std::string> cache_;
};

bool items_nest(const Tree& tree, const std::vector<ItemParts>& items) {
    for (std::size_t i = 1; i < items.size(); ++i) {
        if (items[i].item < tree.end(items[i - 1].item)) return true;
    }
    return false;
}

void replace_no_break_spaces(std::string& text) {
    std::size_t out = 0;
    for (std::size_t in = 0; in < text.size(); ++in) {
        if (text[in] == '\xC2' && in + 1 < text.size() && text[in + 1] == '\xA0') {
            text[out++] = ' ';
            ++in;
        } else {
            text[out++] = text[in];
        }
    }
    text.resize(out);
}

void replace_every(std::string& text, std::string_view from, std::string_view to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

std::string uin_from_link(std::optional<std::string_view> link) {
    if (!link || link->empty()) return std::string(kUnknownUin);
    const std::string_view value = *link;
    std::size_t at = 0;
    for (std::size_t points = 0; points < kLinkPrefixLength && at < value.size(); ++points) {
        ++at;
        while (at < value.size() && (static_cast<unsigned char>(value[at]) & 0xC0) == 0x80) ++at;
    }
    return std::string(value.substr(at));
}

// Reads display times against a given moment or the clock, and counts those no form reads.
class DisplayTimes {
  public:
    explicit DisplayTimes(const DateTime* now) : now_(now) {}

    DateTime operator()(std::string_view text) {
        const DateTime now = now_ ? *now_ : local_now();
        if (const auto time = read_time_strings(text, now)) return *time;
        ++unreadable_;
        return now;
    }

    std::size_t unreadable() const { return unreadable_; }

  private:
    const DateTime* now_;
    std::size_t unreadable_ = 0;
};

MessagePtr parse_item(const Tree& tree, const ItemParts& parts, Texts& text_of,
                      DisplayTimes& read_time, UserPtr& author, std::string& display_time) {
    auto message = std::make_shared<Message>();
    auto comment = std::make_shared<Comment>();
    const auto part = [&](Role role) { return parts.first[role]; };

    if (part(kAuthor) != kNone) {
        author = std::make_shared<User>(uin_from_link(tree.attribute(part(kAuthor), "link")),
                                        text_of(part(kAuthor)));
        message->user = author;
        comment->user = author;
    }
    if (part(kState) != kNone) message->type = text_of(part(kState));
    if (part(kCommentBlock) != kNone) {
        if (parts.comment_state != kNone) comment->time = read_time(text_of(parts.comment_state));
        comment->content = text_of(part(kCommentBlock));
        message->comment = comment;
    }
    if (part(kTime) != kNone && part(kText) != kNone) {
        display_time = text_of(part(kTime));
        std::string time_text = display_time;
        replace_no_break_spaces(time_text);
        message->time = read_time(time_text);
        std::string content = text_of(part(kText));
        replace_no_break_spaces(content);
        message->content = std::move(content);
    }
    if (parts.anchor_image != kNone) {
        const auto source = tree.attribute(parts.anchor_image, "src");
        if (source && !source->empty()) {
            std::string address(*source);
            replace_every(address, kLargeQuery, kSmallQuery);
            replace_every(address, kLargePath, kSmallPath);
            message->images = std::move(address);
        }
    }
    return message;
}

std::size_t parse_page(std::string_view html, const FeedItemSink& sink, const DateTime* now) {
    const Tree tree(html);
    const std::vector<ItemParts> items = find_items(tree);
    Texts text_of(tree, items_nest(tree, items));
    DisplayTimes read_time(now);
    std::size_t unreadable = 0;
    for (const ItemParts& parts : items) {
        FeedItem item;
        const std::size_t unreadable_before = read_time.unreadable();
        item.message = parse_item(tree, parts, text_of, read_time, item.author, item.display_time);
        item.markup = tree.source(parts.item);
        if (!sink(item)) break;
        unreadable += read_time.unreadable() - unreadable_before;
    }
    return unreadable;
}

FeedItemSink records_only(const ItemSink& sink) {
    return [&sink](const FeedItem& item) { return sink(item.message, item.author); };
}

}  // namespace

std::size_t parse_feed_page(std::string_view html, const FeedItemSink& sink) {
    return parse_page(html, sink, nullptr);
}

std::size_t parse_feed_items(std::string_view html, const ItemSink& sink, const DateTime& now) {
    return parse_page(html, records_only(sink), &now);
}

std::size_t parse_feed_items(std::string_view html, const ItemSink& sink) {
    return parse_page(html, records_only(sink), nullptr);
}

}  // namespace kelpmoor
