// The pictures the simulator hands out: QR codes and small varied stand-ins for avatars as PNG
// bytes, and for the feed's photos as JPEG, as the real services send them, or on request in
// each format a service may send.
#pragma once

#include <string>
#include <string_view>

namespace kelpmoor::sim {

// A QR code of `text` (error correction M, 3 pixels a module, a 4-module quiet zone).
std::string qr_png(std::string_view text);

// A colourful picture whose colours and pattern follow from `key`; the same key, the same bytes.
std::string picture_png(std::string_view key, int width, int height);
std::string picture_jpeg(std::string_view key, int width, int height);

// The kinds of body a picture address can answer with; `none` is a page that is no picture.
enum class PictureKind { jpeg, png, gif, webp, none };

// The kind a picture address answers with when the simulator mixes formats, from its path.
PictureKind picture_kind_of(std::string_view path);

// A small valid picture of `kind` (240 by 180 for JPEG and PNG, smaller otherwise) that follows
// from `key`, so that two keys give two different files; for `none`, a short HTML page.
std::string picture_of_kind(PictureKind kind, std::string_view key);

}  // namespace kelpmoor::sim
