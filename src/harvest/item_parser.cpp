#include "harvest/item_parser.h"

#include <gumbo.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "harvest/display_time.h"
#include "model/white_space.h"

namespace kelpmoor {
namespace {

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
    const bool several = wanted.find(' ') != std::string_view::npos;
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

const GumboVector* children_of(const GumboNode* node) {
    switch (node->type) {
        case GUMBO_NODE_DOCUMENT:
            return &node->v.document.children;
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE:
            return &node->v.element.children;
        default:
            return nullptr;
    }
}

// The node after `node` in document order, inside the subtree of `root`; `descend` false skips
// the children of `node`. Walks by parent links, so deep markup needs no stack.
const GumboNode* next_node(const GumboNode* node, const GumboNode* root, bool descend = true) {
    if (descend) {
        const GumboVector* children = children_of(node);
        if (children && children->length > 0) return static_cast<GumboNode*>(children->data[0]);
    }
    while (node != root) {
        const GumboNode* parent = node->parent;
        const GumboVector* siblings = children_of(parent);
        const unsigned next = node->index_within_parent + 1;
        if (next < siblings->length) return static_cast<GumboNode*>(siblings->data[next]);
        node = parent;
    }
    return nullptr;
}

bool is_element(const GumboNode* node) {
    return node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE;
}

// Gumbo lower-cases attribute names and keeps the first of duplicates, so an exact comparison
// finds what a case-blind one would.
const char* attribute(const GumboNode* node, std::string_view name) {
    const GumboVector& attributes = node->v.element.attributes;
    for (unsigned i = 0; i < attributes.length; ++i) {
        const auto* found = static_cast<const GumboAttribute*>(attributes.data[i]);
        if (name == found->name) return found->value;
    }
    return nullptr;
}

bool element_matches(const GumboNode* node, GumboTag tag, std::string_view wanted_class) {
    if (node->v.element.tag != tag) return false;
    const char* value = attribute(node, "class");
    return value && class_matches(value, wanted_class);
}

// The first element of `tag` and class among the descendants of `root`, or null.
const GumboNode* find_first(const GumboNode* root, GumboTag tag, std::string_view wanted_class) {
    for (const GumboNode* node = next_node(root, root); node; node = next_node(node, root)) {
        if (is_element(node) && element_matches(node, tag, wanted_class)) return node;
    }
    return nullptr;
}

const GumboNode* find_first_tag(const GumboNode* root, GumboTag tag) {
    for (const GumboNode* node = next_node(root, root); node; node = next_node(node, root)) {
        if (is_element(node) && node->v.element.tag == tag) return node;
    }
    return nullptr;
}

bool holds_no_text(const GumboNode* node) {
    if (node->type == GUMBO_NODE_TEMPLATE) return true;
    switch (node->v.element.tag) {
        case GUMBO_TAG_SCRIPT:
        case GUMBO_TAG_STYLE:
        case GUMBO_TAG_TEMPLATE:
        case GUMBO_TAG_RT:
        case GUMBO_TAG_RP:
            return true;
        default:
            return false;
    }
}

// All character data inside `root`, references decoded, nothing trimmed.
std::string text_of(const GumboNode* root) {
    std::string text;
    const GumboNode* node = next_node(root, root);
    while (node) {
        switch (node->type) {
            case GUMBO_NODE_TEXT:
            case GUMBO_NODE_WHITESPACE:
            case GUMBO_NODE_CDATA:
                text += node->v.text.text;
                break;
            default:
                break;
        }
        node = next_node(node, root, is_element(node) && !holds_no_text(node));
    }
    return text;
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

std::string uin_from_link(const char* link) {
    if (!link || !*link) return std::string(kUnknownUin);
    const std::string_view value(link);
    std::size_t at = 0;
    for (std::size_t points = 0; points < kLinkPrefixLength && at < value.size(); ++points) {
        ++at;
        while (at < value.size() && (static_cast<unsigned char>(value[at]) & 0xC0) == 0x80) ++at;
    }
    return std::string(value.substr(at));
}

// The parts of one feed item, each the first match among its descendants.
struct ItemParts {
    const GumboNode* author = nullptr;
    const GumboNode* time = nullptr;
    const GumboNode* text = nullptr;
    const GumboNode* image_anchor = nullptr;
    const GumboNode* state = nullptr;
    const GumboNode* comment_block = nullptr;
};

void take(const GumboNode*& slot, const GumboNode* node, GumboTag tag, std::string_view cls) {
    if (!slot && element_matches(node, tag, cls)) slot = node;
}

ItemParts find_parts(const GumboNode* item) {
    ItemParts parts;
    for (const GumboNode* node = next_node(item, item); node; node = next_node(node, item)) {
        if (!is_element(node)) continue;
        switch (node->v.element.tag) {
            case GUMBO_TAG_A:
                take(parts.author, node, GUMBO_TAG_A, kAuthorClass);
                take(parts.image_anchor, node, GUMBO_TAG_A, kImageAnchorClass);
                break;
            case GUMBO_TAG_DIV:
                take(parts.time, node, GUMBO_TAG_DIV, kTimeClass);
                take(parts.comment_block, node, GUMBO_TAG_DIV, kCommentClass);
                break;
            case GUMBO_TAG_P:
                take(parts.text, node, GUMBO_TAG_P, kTextClass);
                break;
            case GUMBO_TAG_SPAN:
                take(parts.state, node, GUMBO_TAG_SPAN, kStateClass);
                break;
            default:
                break;
        }
    }
    return parts;
}

std::vector<const GumboNode*> collect_items(const GumboNode* document) {
    std::vector<const GumboNode*> items;
    for (const GumboNode* node = document; node; node = next_node(node, document)) {
        if (is_element(node) && element_matches(node, GUMBO_TAG_LI, kItemClass)) {
            items.push_back(node);
        }
    }
    return items;
}

class DisplayTimes {
  public:
    explicit DisplayTimes(const DateTime* now) : now_(now) {}
    DateTime operator()(std::string_view text) const {
        return now_ ? parse_time_strings(text, *now_) : parse_time_strings(text);
    }

  private:
    const DateTime* now_;
};

MessagePtr parse_item(const GumboNode* item, const DisplayTimes& read_time, UserPtr& author) {
    auto message = std::make_shared<Message>();
    auto comment = std::make_shared<Comment>();
    const ItemParts parts = find_parts(item);

    if (parts.author) {
        author = std::make_shared<User>(uin_from_link(attribute(parts.author, "link")),
                                        text_of(parts.author));
        message->user = author;
        comment->user = author;
    }
    if (parts.state) message->type = text_of(parts.state);
    if (parts.comment_block) {
        if (const GumboNode* span = find_first(parts.comment_block, GUMBO_TAG_SPAN, kStateClass)) {
            comment->time = read_time(text_of(span));
        }
        comment->content = text_of(parts.comment_block);
        message->comment = comment;
    }
    if (parts.time && parts.text) {
        std::string time_text = text_of(parts.time);
        replace_no_break_spaces(time_text);
        message->time = read_time(time_text);
        std::string content = text_of(parts.text);
        replace_no_break_spaces(content);
        message->content = std::move(content);
    }
    if (parts.image_anchor) {
        const GumboNode* image = find_first_tag(parts.image_anchor, GUMBO_TAG_IMG);
        const char* source = image ? attribute(image, "src") : nullptr;
        if (source && *source) {
            std::string address(source);
            replace_every(address, kLargeQuery, kSmallQuery);
            replace_every(address, kLargePath, kSmallPath);
            message->images = std::move(address);
        }
    }
    return message;
}

// Gumbo allocates and frees many small blocks; a bump arena that is dropped whole after the page
// makes the tree far cheaper to build and to tear down.
class Arena {
  public:
    Arena() = default;
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;

    static void* allocate(void* self, std::size_t size) {
        return static_cast<Arena*>(self)->take(size);
    }
    static void release(void*, void*) {}

  private:
    void* take(std::size_t size) {
        size = (size + kAlign - 1) & ~(kAlign - 1);
        if (size > free_) {
            const std::size_t block = std::max(size, next_block_);
            next_block_ = std::min(next_block_ * 2, kMaxBlock);
            blocks_.push_back(std::make_unique_for_overwrite<std::byte[]>(block));
            cursor_ = blocks_.back().get();
            free_ = block;
        }
        void* at = cursor_;
        cursor_ += size;
        free_ -= size;
        return at;
    }

    static constexpr std::size_t kAlign = alignof(std::max_align_t);
    static constexpr std::size_t kMaxBlock = std::size_t{4} << 20;
    std::vector<std::unique_ptr<std::byte[]>> blocks_;
    std::byte* cursor_ = nullptr;
    std::size_t free_ = 0;
    std::size_t next_block_ = std::size_t{64} << 10;
};

// The tree lives in the arena, so dropping the arena frees it.
const GumboNode* parse_document(std::string_view html, Arena& arena) {
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = &Arena::allocate;
    options.deallocator = &Arena::release;
    options.userdata = &arena;
    options.max_errors = 0;  // parse errors are of no use here; do not record them
    return gumbo_parse_with_options(&options, html.data(), html.size())->document;
}

void parse_page(std::string_view html, const ItemSink& sink, const DateTime* now) {
    Arena arena;
    const DisplayTimes read_time(now);
    for (const GumboNode* item : collect_items(parse_document(html, arena))) {
        UserPtr author;
        const MessagePtr message = parse_item(item, read_time, author);
        if (!sink(message, author)) return;
    }
}

}  // namespace

void parse_feed_items(std::string_view html, const ItemSink& sink, const DateTime& now) {
    parse_page(html, sink, &now);
}

void parse_feed_items(std::string_view html, const ItemSink& sink) {
    parse_page(html, sink, nullptr);
}

}  // namespace kelpmoor
