#include "cli/qr_picture.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zbar.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "output/temporary_files.h"

namespace kelpmoor::cli {

std::optional<GreyImage> decode_png_grey(std::string_view png) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return std::nullopt;
    // A QR picture is small; anything far larger is not one.
    if (image.width > 4096 || image.height > 4096) {
        png_image_free(&image);
        return std::nullopt;
    }
    image.format = PNG_FORMAT_GRAY;
    GreyImage grey;
    grey.width = static_cast<int>(image.width);
    grey.height = static_cast<int>(image.height);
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
    zbar_image_scanner_set_config(scanner.get(), ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
    zbar_image_scanner_set_config(scanner.get(), ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1);
    const std::unique_ptr<zbar_image_t, decltype(&zbar_image_destroy)> frame(zbar_image_create(),
                                                                             &zbar_image_destroy);
    zbar_image_set_format(frame.get(), zbar_fourcc('Y', '8', '0', '0'));
    zbar_image_set_size(frame.get(), static_cast<unsigned>(image.width),
                        static_cast<unsigned>(image.height));
    zbar_image_set_data(frame.get(), image.pixels.data(), image.pixels.size(), nullptr);
    if (zbar_scan_image(scanner.get(), frame.get()) <= 0) return std::nullopt;
    for (const zbar_symbol_t* symbol = zbar_image_first_symbol(frame.get()); symbol;
         symbol = zbar_symbol_next(symbol)) {
        if (zbar_symbol_get_type(symbol) != ZBAR_QRCODE) continue;
        return std::string(zbar_symbol_get_data(symbol), zbar_symbol_get_data_length(symbol));
    }
    return std::nullopt;
}

TemporaryPicture::TemporaryPicture(std::string_view bytes) {
    const char* tmpdir = std::getenv("TMPDIR");
    int fd = -1;
    path_ = create_listed_temporary_file([&] {
        std::string name =
            std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/kelpmoor-qr-XXXXXX.png";
        fd = mkstemps(name.data(), 4);
        if (fd < 0) {
            throw std::runtime_error("无法创建临时文件 " + name + ": " + std::strerror(errno));
        }
        return name;
    });
    bool written = fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    for (std::size_t done = 0; written && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        written = n > 0;
        if (written) done += static_cast<std::size_t>(n);
    }
    const int error = errno;
    if (::close(fd) != 0) written = false;
    if (!written) {
        ::unlink(path_.c_str());
        unlist_temporary_file(path_);
        throw std::runtime_error("无法写入临时文件 " + path_ + ": " + std::strerror(error));
    }
}

TemporaryPicture::~TemporaryPicture() {
    ::unlink(path_.c_str());
    unlist_temporary_file(path_);
}

}  // namespace kelpmoor::cli
