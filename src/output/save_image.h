// Saving a feed picture into the result directory, byte for byte, under its message's time.
#pragma once

#include <chrono>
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

// Downloads `url` with a plain GET (no browser headers, no cookies, redirects followed) and, on
// status 200, writes the body to "{save_path}/{sanitized name}.jpg" and logs where. Another
// status writes and logs nothing; a failure logs its text at ERROR, a cancel nothing. Blocks:
// call it off the UI thread.
void save_image(const std::string& url, std::string_view file_name, std::string_view save_path,
                const PictureFetchLimits& limits = {}, const CancelToken& cancel = {});

}  // namespace kelpmoor
