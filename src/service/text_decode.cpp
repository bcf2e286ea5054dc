/*
 * Converts bytes to UTF-8 with iconv, while input named as UTF-8, unnamed or in an unknown
 * character set goes through valid_utf8 instead.
 */
#include "service/text_decode.h"

#include <iconv.h>

#include <cerrno>
#include <memory>

#include "model/utf8.h"

namespace kelpmoor {
namespace {

bool is_utf8_name(std::string_view charset) {
    return charset.empty() || charset == "utf-8" || charset == "utf8";
}

struct IconvCloser {
    void operator()(void* handle) const { iconv_close(static_cast<iconv_t>(handle)); }
};

}  // namespace

std::string decode_text(std::string_view bytes, std::string_view charset) {
    if (is_utf8_name(charset)) return valid_utf8(bytes);
    const iconv_t raw = iconv_open("UTF-8", std::string(charset).c_str());
    if (raw == reinterpret_cast<iconv_t>(-1)) return valid_utf8(bytes);
    const std::unique_ptr<void, IconvCloser> handle(raw);

    std::string out;
    // iconv advances a non-const pointer through its input, so it works on a copy.
    std::string input(bytes);
    char* in = input.data();
    std::size_t in_left = input.size();
    char buffer[4096];
    while (in_left > 0) {
        char* write = buffer;
        std::size_t out_left = sizeof buffer;
        const std::size_t result = iconv(raw, &in, &in_left, &write, &out_left);
        out.append(buffer, static_cast<std::size_t>(write - buffer));
        // E2BIG only means that the output buffer is full, and the loop goes on with the remaining
        // input. Other errors replace one byte and skip it, so the loop still moves forward.
        if (result == static_cast<std::size_t>(-1) && errno != E2BIG) {
            out += kReplacementCharacter;
            ++in;
            --in_left;
            // Returns the converter to its initial shift state before it reads on after the
            // skipped byte.
            iconv(raw, nullptr, nullptr, nullptr, nullptr);
        }
    }
    // Writes out what a stateful conversion still holds once the input is used up.
    char* write = buffer;
    std::size_t out_left = sizeof buffer;
    iconv(raw, nullptr, nullptr, &write, &out_left);
    out.append(buffer, static_cast<std::size_t>(write - buffer));
    return out;
}

}  // namespace kelpmoor
