/*
 * Decodes a PNG to grey pixels, reads the QR payload from them with zbar, and keeps a picture as a
 * temporary file for the lifetime of an object. The two readers answer with an empty optional when
 * they cannot do their part, while TemporaryPicture throws. Its file is also on the shared list of
 * temporary files, and each way of removing it here takes it off that list again.
 */
#include "cli/qr_picture.h"

#include <png.h>
#include <zbar.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <system_error>

#include "output/temporary_files.h"
#include "output/utf8_path.h"

namespace kelpmoor::cli {

std::optional<GreyImage> decode_png_grey(std::string_view png) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return std::nullopt;
    // A QR picture is small; anything far larger is not one.
    if (image.width > 4096 || image.height > 4096) {
        // A successful begin leaves libpng holding memory, which must be freed when the read is
        // not finished. The limit is tested before the pixel buffer is sized, keeping that buffer
        // to 4096 * 4096 bytes, 16 MiB.
        png_image_free(&image);
        return std::nullopt;
    }
    image.format = PNG_FORMAT_GRAY;
    GreyImage grey;
    grey.width = static_cast<int>(image.width);
    grey.height = static_cast<int>(image.height);
    // Grey takes one byte a pixel, without row padding, so the size is width times height.
    grey.pixels.resize(PNG_IMAGE_SIZE(image));
    // Transparent pixels are laid over white, as a viewer shows them.
    png_color white{255, 255, 255};
    if (!png_image_finish_read(&image, &white, grey.pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    return grey;
}

std::optional<std::string> read_qr_payload(const GreyImage& image) {
    using namespace zbar;  // its C interface, declared inside a namespace for C++
    if (image.width <= 0 || image.height <= 0) return std::nullopt;
    const std::unique_ptr<zbar_image_scanner_t, decltype(&zbar_image_scanner_destroy)> scanner(
        zbar_image_scanner_create(), &zbar_image_scanner_destroy);
    // Every symbol kind is switched off first, then QR alone on, so the order of these two calls
    // matters.
    zbar_image_scanner_set_config(scanner.get(), ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
    zbar_image_scanner_set_config(scanner.get(), ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1);
    const std::unique_ptr<zbar_image_t, decltype(&zbar_image_destroy)> frame(zbar_image_create(),
                                                                             &zbar_image_destroy);
    zbar_image_set_format(frame.get(), zbar_fourcc('Y', '8', '0', '0'));
    zbar_image_set_size(frame.get(), static_cast<unsigned>(image.width),
                        static_cast<unsigned>(image.height));
    // The frame only borrows the pixels: with no cleanup handler they stay owned by `image`, which
    // outlives the frame.
    zbar_image_set_data(frame.get(), image.pixels.data(), image.pixels.size(), nullptr);
    if (zbar_scan_image(scanner.get(), frame.get()) <= 0) return std::nullopt;
    for (const zbar_symbol_t* symbol = zbar_image_first_symbol(frame.get()); symbol;
         symbol = zbar_symbol_next(symbol)) {
        if (zbar_symbol_get_type(symbol) != ZBAR_QRCODE) continue;
        // Copied by length, so zero bytes inside survive, and before the frame that owns the
        // symbol is destroyed.
        return std::string(zbar_symbol_get_data(symbol), zbar_symbol_get_data_length(symbol));
    }
    return std::nullopt;
}

TemporaryPicture::TemporaryPicture(std::string_view bytes) {
    namespace fs = std::filesystem;
    std::error_code folder_error;
    const fs::path folder = fs::temp_directory_path(folder_error);  // TMPDIR where it is set
    if (folder_error) {
        throw std::runtime_error("无法创建临时文件: 临时目录不可用: " + folder_error.message());
    }
    std::FILE* file = nullptr;
    path_ = create_listed_temporary_file([&] {
        static thread_local std::mt19937_64 generator{std::random_device{}()};
        for (int attempt = 0;; ++attempt) {
            // Sixteen hexadecimal digits and the terminating zero.
            char suffix[17];
            std::snprintf(suffix, sizeof suffix, "%016llx",
                          static_cast<unsigned long long>(generator()));
            std::string name = path_text(folder / ("kelpmoor-qr-" + std::string(suffix) + ".png"));
            errno = 0;
            // The "x" makes the call fail if the name exists, so no other file is overwritten.
            file = open_file(name, "wbx");
            if (file) return name;
            // Only a taken name is worth another try, with a new random suffix. Attempts run from
            // 0 to 8, nine in all; any other error throws at once.
            if (errno != EEXIST || attempt == 8) {
                throw std::runtime_error("无法创建临时文件 " + name + ": " + std::strerror(errno));
            }
        }
    });
    // Private before the first byte goes in: the picture is a login.
    std::error_code mode_error;
    fs::permissions(native_path(path_), fs::perms::owner_read | fs::perms::owner_write, mode_error);
    errno = 0;
    // If the permissions could not be set, no byte is written.
    bool written = !mode_error && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Saved now, because fclose and remove may change errno.
    const int error = mode_error ? mode_error.value() : errno;
    // Buffered bytes may reach the disk only on closing, so a failed close counts as a failed
    // write.
    if (std::fclose(file) != 0) written = false;
    if (!written) {
        // The destructor does not run when the constructor throws, so the file and its list entry
        // are cleared here.
        std::error_code ignored;
        fs::remove(native_path(path_), ignored);
        unlist_temporary_file(path_);
        throw std::runtime_error("无法写入临时文件 " + path_ + ": " + std::strerror(error));
    }
}

TemporaryPicture::~TemporaryPicture() {
    std::error_code ignored;
    // Removed before it is unlisted, so the file stays listed for as long as it exists. Errors are
    // ignored, as a destructor must not throw.
    std::filesystem::remove(native_path(path_), ignored);
    unlist_temporary_file(path_);
}

}  // namespace kelpmoor::cli
