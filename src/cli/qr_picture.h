// The QR picture as the login service sends it: PNG bytes read back to grey pixels, the code's
// payload read with zbar, and a private temporary copy for an image viewer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelpmoor::cli {

struct GreyImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // row by row, one byte a pixel, 0 black
};

// Nothing when the bytes are not a PNG picture.
std::optional<GreyImage> decode_png_grey(std::string_view png);

// The payload of the first QR code zbar finds in the picture; nothing when it finds none.
std::optional<std::string> read_qr_payload(const GreyImage& image);

// A file only this user may read, in $TMPDIR (or /tmp), removed again on destruction.
class TemporaryPicture {
  public:
    // Writes `bytes` to a new file "kelpmoor-qr-XXXXXX.png"; throws std::runtime_error on failure.
    explicit TemporaryPicture(std::string_view bytes);
    ~TemporaryPicture();
    TemporaryPicture(const TemporaryPicture&) = delete;
    TemporaryPicture& operator=(const TemporaryPicture&) = delete;

    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

}  // namespace kelpmoor::cli
