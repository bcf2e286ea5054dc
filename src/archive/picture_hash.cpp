/*
 * Hashes bytes in one call to OpenSSL and spells the digest in hexadecimal, so equal content gives
 * an equal name.
 */
#include "archive/picture_hash.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace kelpmoor {

std::string sha256_hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // On success OpenSSL sets length to 32 for SHA-256, which makes 64 digits.
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("无法计算图片的 SHA-256");
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // The high half goes first: byte 0xA7 becomes "a7".
        hex += kDigits[digest[i] >> 4];
        hex += kDigits[digest[i] & 0x0F];
    }
    return hex;
}

}  // namespace kelpmoor
