// Turns the bytes of a downloaded picture into an image without letting a hostile picture grow
// the process: the size its header declares is checked before any pixel is decoded, and a large
// picture is decoded scaled down to the largest side that is ever shown.
#pragma once

#include <QImage>
#include <cstdint>
#include <string_view>

namespace kelpmoor {

struct PictureBounds {
    std::int64_t max_pixels = 32'000'000;  // declared width × height beyond this is refused
    int max_side = 2048;                   // a larger picture is decoded scaled down to this
};

// A null image when the bytes are no picture or declare more pixels than `bounds` allow.
QImage decode_picture(std::string_view bytes, const PictureBounds& bounds = {});

}  // namespace kelpmoor
