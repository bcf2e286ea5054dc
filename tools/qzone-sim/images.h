// The pictures the simulator hands out: QR codes and small varied stand-ins for avatars as PNG
// bytes, and for the feed's photos as JPEG, as the real services send them.
#pragma once

#include <string>
#include <string_view>

namespace kelpmoor::sim {

// A QR code of `text` (error correction M, 3 pixels a module, a 4-module quiet zone).
std::string qr_png(std::string_view text);

// A colourful picture whose colours and pattern follow from `key`; the same key, the same bytes.
std::string picture_png(std::string_view key, int width, int height);
std::string picture_jpeg(std::string_view key, int width, int height);

}  // namespace kelpmoor::sim
