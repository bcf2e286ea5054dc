/*
 * Turns a text key into image bytes without reading a file or a random source, so equal keys give
 * equal bytes. A hash of the key picks colours, stripe width and stripe direction for the larger
 * pictures, which are drawn as raw RGB and then handed to libpng or libjpeg. The GIF and WebP
 * writers instead assemble their files by hand and embed the key itself. QR codes share the PNG
 * encoder but draw grey pixels from libqrencode's module grid. No state is kept between calls.
 */
#include "images.h"

#include <jpeglib.h>
#include <png.h>
#include <qrencode.h>

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelpmoor::sim {
namespace {

std::string encode_png(const std::vector<std::uint8_t>& pixels, int width, int height,
                       png_uint_32 format) {
    // The same image description serves two calls: with a null buffer libpng only works out the
    // size, and the second call writes into a string of that length. The row stride of 0 means
    // rows are packed without padding, so `pixels` must hold exactly width times height times the
    // channels of `format`.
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

// libjpeg's own error handler ends the process, which for valid sizes never happens.
std::string encode_jpeg(const std::vector<std::uint8_t>& rgb, int width, int height) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the output itself and updates `buffer` and `size` through these pointers.
    // Both are final only after jpeg_finish_compress, and the memory is then ours to release with
    // free.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 85, TRUE);
    jpeg_start_compress(&info, TRUE);
    // libjpeg takes rows through non-const pointers, so each row is copied out of the const input
    // first. Writing a row advances next_scanline, which is what ends the loop.
    std::vector<std::uint8_t> row_copy(static_cast<std::size_t>(width) * 3);
    while (info.next_scanline < info.image_height) {
        const auto* row = rgb.data() + static_cast<std::size_t>(info.next_scanline) * width * 3;
        row_copy.assign(row, row + row_copy.size());
        JSAMPROW rows[] = {row_copy.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string bytes(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    return bytes;
}

std::uint64_t fnv1a(std::string_view text) {
    std::uint64_t hash = 1469598103934665603ull;
    // The unsigned char keeps bytes above 0x7f, as in UTF-8 text, from being sign-extended into
    // the hash. The multiplication wraps modulo 2^64. Changing either constant changes the
    // generated colours and the kinds picked for paths.
    for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
    return hash;
}

// Lowest byte first: 300 in 2 bytes gives 0x2c 0x01. Higher bytes that do not fit are dropped, and
// `bytes` must not exceed 4, since a shift by 32 is undefined.
std::string little_endian(std::uint32_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
    return out;
}

// A 1 by 1 GIF whose one colour and comment follow from the key.
std::string gif_with(std::string_view key) {
    const std::uint64_t hash = fnv1a(key);
    std::string out = "GIF89a";
    out += little_endian(1, 2) + little_endian(1, 2);
    out.append("\x80\x00\x00", 3);  // a global table of two colours
    out += little_endian(static_cast<std::uint32_t>(hash & 0xffffff), 3);
    out += std::string(3, '\0');
    out += "\x21\xfe";  // comment extension, in blocks of at most 255 bytes
    // A key of 300 bytes becomes blocks of 255 and 45, each led by its length. An empty key writes
    // no block, and the zero byte after the loop ends the extension either way. Keys that share a
    // colour still differ here.
    for (std::string_view rest = key; !rest.empty();) {
        const std::string_view block = rest.substr(0, 255);
        out += static_cast<char>(block.size());
        out += block;
        rest.remove_prefix(block.size());
    }
    out += '\0';
    out += "\x2c" + little_endian(0, 4) + little_endian(1, 2) + little_endian(1, 2) + '\0';
    out += std::string("\x02\x02\x44\x01\x00", 5);
    out += ';';
    return out;
}

// A 2 by 2 lossless WebP in the extended form, with the key in a chunk of its own (readers pass
// over chunks they do not know).
std::string webp_with(std::string_view key) {
    static constexpr unsigned char kLossless[] = {0x2f, 0x01, 0x40, 0x00, 0x00, 0x07, 0x10, 0xfd,
                                                  0x8f, 0xfe, 0x07, 0x22, 0xa2, 0xff, 0x01};
    const auto chunk = [](std::string_view tag, std::string_view data) {
        std::string out(tag);
        out += little_endian(static_cast<std::uint32_t>(data.size()), 4);
        out += data;
        // Chunks start at even offsets, so odd data gets a padding byte that the size field does
        // not count: a 5-byte key is stored with size 5 followed by 6 bytes.
        if (data.size() % 2 == 1) out += '\0';
        return out;
    };
    std::string header(4, '\0');  // no feature flags, then the canvas' width and height less one
    header += little_endian(1, 3) + little_endian(1, 3);
    const std::string chunks =
        chunk("VP8X", header) +
        chunk("VP8L",
              std::string_view(reinterpret_cast<const char*>(kLossless), sizeof kLossless)) +
        chunk("NOTE", key);
    // The RIFF size covers the 4 bytes of "WEBP" and the chunks, but not the 8 bytes before them.
    return "RIFF" + little_endian(static_cast<std::uint32_t>(4 + chunks.size()), 4) + "WEBP" +
           chunks;
}

}  // namespace

PictureKind picture_kind_of(std::string_view path) {
    static constexpr PictureKind kKinds[] = {PictureKind::jpeg, PictureKind::png, PictureKind::gif,
                                             PictureKind::webp, PictureKind::none};
    // The remainder by 5 depends on the path alone, so an address keeps its kind across runs.
    // Reordering or extending the table reassigns addresses.
    return kKinds[fnv1a(path) % std::size(kKinds)];
}

std::string picture_of_kind(PictureKind kind, std::string_view key) {
    switch (kind) {
        case PictureKind::jpeg:
            return picture_jpeg(key, 240, 180);
        case PictureKind::png:
            return picture_png(key, 240, 180);
        case PictureKind::gif:
            return gif_with(key);
        case PictureKind::webp:
            return webp_with(key);
        case PictureKind::none:
            break;
    }
    return "<html><body>这张图片已经不在了</body></html>";
}

std::string qr_png(std::string_view text) {
    constexpr int kScale = 3;
    constexpr int kMargin = 4;
    // The copy supplies the terminating null that a string_view lacks. The library reads a C
    // string, so text after an embedded null would not be encoded. Version 0 lets it choose the
    // symbol size.
    std::string payload(text);
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString(payload.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), &QRcode_free);
    if (!code) throw std::runtime_error("QR encoding failed");
    const int modules = code->width;
    // The margin counts on both sides: 21 modules give (21 + 8) * 3 = 87 pixels. Every pixel
    // starts white, so the quiet zone needs no drawing.
    const int side = (modules + 2 * kMargin) * kScale;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(side) * side, 255);
    for (int y = 0; y < modules; ++y) {
        for (int x = 0; x < modules; ++x) {
            // Only the lowest bit of a module byte says whether it is dark; the other bits
            // describe its role in the symbol.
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

namespace {

std::vector<std::uint8_t> picture_pixels(std::string_view key, int width, int height) {
    const std::uint64_t hash = fnv1a(key);
    const int base[3] = {static_cast<int>(hash & 0xff), static_cast<int>((hash >> 8) & 0xff),
                         static_cast<int>((hash >> 16) & 0xff)};
    // Separate hash bits drive each choice, giving stripes 6 to 23 pixels wide.
    const int stripe = 6 + static_cast<int>((hash >> 24) % 18);
    const bool diagonal = ((hash >> 32) & 1) != 0;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int band = ((diagonal ? x + y : x) / stripe) % 2;
            for (int c = 0; c < 3; ++c) {
                // Red brightens from left to right, green and blue from top to bottom, and every
                // second stripe is 32 lighter. A base of 200 at half the width in a light stripe
                // gives 100 + 48 + 32 = 180. The largest sum is 127 + 95 + 32 = 254, which fits a
                // byte; raising a weight would bring the clamp into play.
                int shade = base[c] / 2 + (c == 0 ? x * 96 / width : y * 96 / height) + band * 32;
                pixels[(static_cast<std::size_t>(y) * width + x) * 3 + c] =
                    static_cast<std::uint8_t>(shade > 255 ? 255 : shade);
            }
        }
    }
    return pixels;
}

}  // namespace

std::string picture_png(std::string_view key, int width, int height) {
    return encode_png(picture_pixels(key, width, height), width, height, PNG_FORMAT_RGB);
}

std::string picture_jpeg(std::string_view key, int width, int height) {
    return encode_jpeg(picture_pixels(key, width, height), width, height);
}

}  // namespace kelpmoor::sim
