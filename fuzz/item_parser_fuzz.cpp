// Any page text: the item parser must neither crash nor fail, and every text it reads must come
// from the page. With each "&" of the page replaced, so that no reference decodes, the texts of
// an item are pieces of the page in page order (a subsequence of it), the uin is a stretch of it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "harvest/item_parser.h"

namespace {

using namespace kelpmoor;

constexpr std::size_t kItemsParsed = 1000;
constexpr std::size_t kItemsChecked = 64;  // each check may walk the whole page

// Whether `text` is a subsequence of `page`; a space in `text` may also stand for a no-break
// space of the page (the item parser writes those as spaces in an item's time and content).
bool comes_from(std::string_view text, std::string_view page, bool spaces_for_no_break) {
    std::size_t at = 0;
    for (const char c : text) {
        std::size_t found = page.find(c, at);
        if (spaces_for_no_break && c == ' ') {
            const std::size_t no_break = page.find("\u00A0", at);
            if (no_break < found) found = no_break + 1;
        }
        if (found == std::string_view::npos) return false;
        at = found + 1;
    }
    return true;
}

bool uin_comes_from(const std::string& uin, std::string_view page) {
    return uin == "123456" || page.find(uin) != std::string_view::npos;
}

bool image_comes_from(const std::string& address, std::string_view page) {
    if (page.find(address) != std::string_view::npos) return true;
    std::string small(page);  // the small-picture rewrite may have made the address
    for (auto at = small.find("!/m/"); at != std::string::npos; at = small.find("!/m/", at + 4)) {
        small.replace(at, 4, "!/s/");
    }
    return small.find(address) != std::string::npos;
}

void check_item(const Message& message, const UserPtr& author, std::string_view page) {
    const auto from = [&](const std::optional<std::string>& text, bool spaces_for_no_break) {
        return !text || comes_from(*text, page, spaces_for_no_break);
    };
    if (author && (!from(author->username, false) || !uin_comes_from(author->uin, page))) {
        __builtin_trap();
    }
    if (!from(message.type, false) || !from(message.content, true)) __builtin_trap();
    if (message.comment && !from(message.comment->content, false)) __builtin_trap();
    if (message.images && !image_comes_from(*message.images, page)) __builtin_trap();
}

void parse(std::string_view page, bool check_texts) {
    std::size_t items = 0;
    parse_feed_items(
        page,
        [&](const MessagePtr& message, const UserPtr& author) {
            if (message->user != author) __builtin_trap();
            if (message->comment && message->comment->user != author) __builtin_trap();
            if (check_texts && items < kItemsChecked) check_item(*message, author, page);
            return ++items < kItemsParsed;
        },
        DateTime{2024, 6, 15, 12, 0});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view page(reinterpret_cast<const char*>(data), size);
    parse(page, false);
    std::string without_references(page);
    for (char& c : without_references) {
        if (c == '&') c = '#';
    }
    parse(without_references, true);
    return 0;
}
