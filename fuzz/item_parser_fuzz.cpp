// Any page text: the item parser must neither crash nor fail.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "harvest/item_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view html(reinterpret_cast<const char*>(data), size);
    std::size_t items = 0;
    kelpmoor::parse_feed_items(
        html,
        [&](const kelpmoor::MessagePtr& message, const kelpmoor::UserPtr& author) {
            if (message->user != author) __builtin_trap();
            if (message->comment && message->comment->user != author) __builtin_trap();
            return ++items < 1000;
        },
        kelpmoor::DateTime{2024, 6, 15, 12, 0});
    return 0;
}
