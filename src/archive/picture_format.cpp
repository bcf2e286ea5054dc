/*
 * Recognises a picture by the signature at the start of its bytes and maps each kind to a file
 * extension. Input too short for a signature, empty input included, fails the comparisons and
 * comes out as unknown, so no separate length check is needed except for WebP.
 */
#include "archive/picture_format.h"

namespace kelpmoor {

PictureFormat picture_format(std::string_view bytes) {
    using namespace std::string_view_literals;
    if (bytes.starts_with("\xFF\xD8\xFF"sv)) return PictureFormat::jpeg;
    if (bytes.starts_with("\x89PNG\r\n\x1A\n"sv)) return PictureFormat::png;
    if (bytes.starts_with("GIF87a"sv) || bytes.starts_with("GIF89a"sv)) return PictureFormat::gif;
    // A RIFF container: four bytes of size between the two tags.
    if (bytes.size() >= 12 && bytes.starts_with("RIFF"sv) && bytes.substr(8, 4) == "WEBP"sv) {
        // Twelve bytes are the 4 of RIFF, 4 of size and 4 of WEBP; the length test runs first
        // because substr throws when its start lies beyond the end.
        return PictureFormat::webp;
    }
    return PictureFormat::unknown;
}

std::string_view picture_extension(PictureFormat format) {
    switch (format) {
        case PictureFormat::jpeg:
            return "jpg";
        case PictureFormat::png:
            return "png";
        case PictureFormat::gif:
            return "gif";
        case PictureFormat::webp:
            return "webp";
        case PictureFormat::unknown:
            // Leaves the switch for the shared fallback below, which also covers a value outside
            // the enumerators.
            break;
    }
    return "bin";
}

}  // namespace kelpmoor
