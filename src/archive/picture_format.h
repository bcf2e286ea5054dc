// The kind of a downloaded picture, read from its own bytes rather than from its address or the
// server's word, and the file extension it is kept under.
#pragma once

#include <string_view>

namespace kelpmoor {

enum class PictureFormat { jpeg, png, gif, webp, unknown };

PictureFormat picture_format(std::string_view bytes);

// "jpg", "png", "gif", "webp", and "bin" for bytes of no known picture format.
std::string_view picture_extension(PictureFormat format);

}  // namespace kelpmoor
