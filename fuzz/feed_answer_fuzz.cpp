// Judges arbitrary feed answers as the harvest and the count probe do: only a callback with the
// success code that ends as a call ends is good, and a refused login is never taken for a page.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "service/feed_answer.h"
#include "service/feed_requests.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto code = kelpmoor::jsonp_code(text);
    const kelpmoor::FeedAnswerCheck good = kelpmoor::check_feed_answer(200, text);
    const kelpmoor::FeedAnswerCheck other = kelpmoor::check_feed_answer(502, text);

    check((good.verdict == kelpmoor::FeedVerdict::good) == good.error.empty());
    if (good.verdict == kelpmoor::FeedVerdict::good) {
        check(code == 0);
        check(text.find(')') != std::string_view::npos);
    }
    check((good.verdict == kelpmoor::FeedVerdict::login_rejected) ==
          (code == kelpmoor::kLoginRejectedCode));
    check(other.verdict != kelpmoor::FeedVerdict::good);
    static_cast<void>(kelpmoor::probe_finds_items(text));
    return 0;
}
