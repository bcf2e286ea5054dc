#include "service/text_decode.h"

#include <iconv.h>

#include <cerrno>
#include <memory>

namespace kelpmoor {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Reads one code point at `i` and moves past it; an invalid sequence gives U+FFFD and is
// skipped up to the first byte that cannot continue it.
char32_t next_code_point(std::string_view bytes, std::size_t& i) {
    const auto lead = static_cast<unsigned char>(bytes[i++]);
    if (lead < 0x80) return lead;
    int continuation = 0;
    char32_t value = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        continuation = 1;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        continuation = 2;
        value = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        continuation = 3;
        value = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return kReplacement;
    }
    for (int k = 0; k < continuation; ++k) {
        if (i >= bytes.size()) return kReplacement;
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte < low || byte > high) return kReplacement;
        low = 0x80;
        high = 0xBF;
        value = (value << 6) | (byte & 0x3F);
        ++i;
    }
    return value;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool is_utf8_name(std::string_view charset) {
    return charset.empty() || charset == "utf-8" || charset == "utf8";
}

struct IconvCloser {
    void operator()(void* handle) const { iconv_close(static_cast<iconv_t>(handle)); }
};

}  // namespace

std::u32string utf8_code_points(std::string_view bytes) {
    std::u32string points;
    points.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) points += next_code_point(bytes, i);
    return points;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t start = i;
        const char32_t cp = next_code_point(bytes, i);
        if (cp == kReplacement && !(i - start == 3 && bytes.substr(start, 3) == "\xEF\xBF\xBD")) {
            append_utf8(out, kReplacement);
        } else {
            out.append(bytes.substr(start, i - start));
        }
    }
    return out;
}

std::string decode_text(std::string_view bytes, std::string_view charset) {
    if (is_utf8_name(charset)) return utf8_lossy(bytes);
    const iconv_t raw = iconv_open("UTF-8", std::string(charset).c_str());
    if (raw == reinterpret_cast<iconv_t>(-1)) return utf8_lossy(bytes);
    const std::unique_ptr<void, IconvCloser> handle(raw);

    std::string out;
    std::string input(bytes);
    char* in = input.data();
    std::size_t in_left = input.size();
    char buffer[4096];
    while (in_left > 0) {
        char* write = buffer;
        std::size_t out_left = sizeof buffer;
        const std::size_t result = iconv(raw, &in, &in_left, &write, &out_left);
        out.append(buffer, static_cast<std::size_t>(write - buffer));
        if (result == static_cast<std::size_t>(-1) && errno != E2BIG) {
            append_utf8(out, kReplacement);
            ++in;
            --in_left;
            iconv(raw, nullptr, nullptr, nullptr, nullptr);
        }
    }
    char* write = buffer;
    std::size_t out_left = sizeof buffer;
    iconv(raw, nullptr, nullptr, &write, &out_left);
    out.append(buffer, static_cast<std::size_t>(write - buffer));
    return out;
}

}  // namespace kelpmoor
