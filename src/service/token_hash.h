// The two times-33 token hashes the services require, over code points. Each maximal ill-formed
// UTF-8 sequence counts as one code point U+FFFD.
#pragma once

#include <cstdint>
#include <string_view>

namespace kelpmoor {

// "g_tk" of feed requests, from the "p_skey" cookie (seed 5381).
std::uint32_t bkn(std::string_view p_skey);

// "ptqrtoken" of QR status polls, from the "qrsig" cookie (seed 0).
std::uint32_t ptqrToken(std::string_view qrsig);

}  // namespace kelpmoor
