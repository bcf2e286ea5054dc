#include "images.h"

#include <png.h>
#include <qrencode.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelpmoor::sim {
namespace {

std::string encode_png(const std::vector<std::uint8_t>& pixels, int width, int height,
                       png_uint_32 format) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = format;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr)) {
        throw std::runtime_error(std::string("PNG encoding failed: ") + image.message);
    }
    std::string bytes(size, '\0');
    if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), 0, nullptr)) {
        throw std::runtime_error(std::string("PNG encoding failed: ") + image.message);
    }
    bytes.resize(size);
    return bytes;
}

std::uint64_t fnv1a(std::string_view text) {
    std::uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
    return hash;
}

}  // namespace

std::string qr_png(std::string_view text) {
    constexpr int kScale = 3;
    constexpr int kMargin = 4;
    std::string payload(text);
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString(payload.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), &QRcode_free);
    if (!code) throw std::runtime_error("QR encoding failed");
    const int modules = code->width;
    const int side = (modules + 2 * kMargin) * kScale;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(side) * side, 255);
    for (int y = 0; y < modules; ++y) {
        for (int x = 0; x < modules; ++x) {
            if ((code->data[y * modules + x] & 1) == 0) continue;
            for (int dy = 0; dy < kScale; ++dy) {
                for (int dx = 0; dx < kScale; ++dx) {
                    int row = (y + kMargin) * kScale + dy;
                    int column = (x + kMargin) * kScale + dx;
                    pixels[static_cast<std::size_t>(row) * side + column] = 0;
                }
            }
        }
    }
    return encode_png(pixels, side, side, PNG_FORMAT_GRAY);
}

std::string picture_png(std::string_view key, int width, int height) {
    const std::uint64_t hash = fnv1a(key);
    const int base[3] = {static_cast<int>(hash & 0xff), static_cast<int>((hash >> 8) & 0xff),
                         static_cast<int>((hash >> 16) & 0xff)};
    const int stripe = 6 + static_cast<int>((hash >> 24) % 18);
    const bool diagonal = ((hash >> 32) & 1) != 0;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int band = ((diagonal ? x + y : x) / stripe) % 2;
            for (int c = 0; c < 3; ++c) {
                int shade = base[c] / 2 + (c == 0 ? x * 96 / width : y * 96 / height) + band * 32;
                pixels[(static_cast<std::size_t>(y) * width + x) * 3 + c] =
                    static_cast<std::uint8_t>(shade > 255 ? 255 : shade);
            }
        }
    }
    return encode_png(pixels, width, height, PNG_FORMAT_RGB);
}

}  // namespace kelpmoor::sim
