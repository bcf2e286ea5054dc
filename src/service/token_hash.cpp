#include "service/token_hash.h"

#include "service/text_decode.h"

namespace kelpmoor {
namespace {

std::uint32_t times33(std::string_view text, std::uint32_t seed) {
    std::uint32_t h = seed;
    for (const char32_t cp : utf8_code_points(text)) h += (h << 5) + static_cast<std::uint32_t>(cp);
    return h & 0x7FFFFFFFu;
}

}  // namespace

std::uint32_t bkn(std::string_view p_skey) {
    return times33(p_skey, 5381);
}

std::uint32_t ptqrToken(std::string_view qrsig) {
    return times33(qrsig, 0);
}

}  // namespace kelpmoor
