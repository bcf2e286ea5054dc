// Saving a feed picture into the result directory, byte for byte, under its message's time.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "model/cancel_token.h"

namespace kelpmoor {

// How long a picture download may wait for a connection and for each piece of data; the whole
// transfer and the body are bounded as for every picture.
struct PictureFetchLimits {
    std::chrono::milliseconds connect_timeout{10000};
    std::chrono::milliseconds read_timeout{30000};
};

// `name` with each of < > : " / \ | ? * replaced by "_".
std::string sanitized_file_name(std::string_view name);

// The file extension of a picture told by its first bytes ("jpg", "png", "gif" or "webp");
// nothing when the bytes are none of these.
std::optional<std::string_view> picture_extension(std::string_view bytes);

// Downloads `url` with a plain GET (no browser headers, no cookies, redirects followed) and, on
// status 200 with a picture as body, writes it to "{save_path}/{sanitized name}.{extension}" and
// logs where. An earlier file of that name is kept: the new one is "{name}_2.{extension}", and
// so on. Another status writes and logs nothing; a body that is not a picture or a failure logs
// its text at ERROR, a cancel nothing. Blocks: call it off the UI thread.
void save_image(const std::string& url, std::string_view file_name, std::string_view save_path,
                const PictureFetchLimits& limits = {}, const CancelToken& cancel = {});

}  // namespace kelpmoor
