// Reading a picture's kind from its bytes, and the content names the kept pictures take.
#include "archive/picture_format.h"

#include <gtest/gtest.h>

#include <string>

#include "archive/picture_hash.h"
#include "images.h"

namespace kelpmoor {
namespace {

using namespace std::string_literals;

TEST(PictureFormat, ReadsTheKindFromTheBytesAlone) {
    const struct {
        std::string bytes;
        PictureFormat format;
    } cases[] = {
        {sim::picture_of_kind(sim::PictureKind::jpeg, "a"), PictureFormat::jpeg},
        {sim::picture_of_kind(sim::PictureKind::png, "a"), PictureFormat::png},
        {sim::picture_of_kind(sim::PictureKind::gif, "a"), PictureFormat::gif},
        {sim::picture_of_kind(sim::PictureKind::webp, "a"), PictureFormat::webp},
        {sim::picture_of_kind(sim::PictureKind::none, "a"), PictureFormat::unknown},
        {"GIF87a\x01\x00"s, PictureFormat::gif},
        {"", PictureFormat::unknown},
        {"\xFF\xD8"s, PictureFormat::unknown},                // cut before the first marker
        {"\x89PNG\r\n\x1A"s, PictureFormat::unknown},         // a signature cut short
        {"\x89PNG\n\r\x1A\n"s, PictureFormat::unknown},       // line ends turned around in transit
        {"GIF88a"s, PictureFormat::unknown},                  // no such version
        {"RIFF\x10\0\0\0WAVEfmt "s, PictureFormat::unknown},  // another RIFF kind
        {"RIFF\x10\0\0WEBP"s, PictureFormat::unknown},        // the tag one byte early
        {"<html>\xFF\xD8\xFF"s, PictureFormat::unknown},      // a signature not at the start
    };
    for (const auto& [bytes, format] : cases) {
        EXPECT_EQ(picture_format(bytes), format) << testing::PrintToString(bytes);
    }
}

TEST(PictureFormat, EachKindHasItsExtension) {
    EXPECT_EQ(picture_extension(PictureFormat::jpeg), "jpg");
    EXPECT_EQ(picture_extension(PictureFormat::png), "png");
    EXPECT_EQ(picture_extension(PictureFormat::gif), "gif");
    EXPECT_EQ(picture_extension(PictureFormat::webp), "webp");
    EXPECT_EQ(picture_extension(PictureFormat::unknown), "bin");
}

TEST(PictureHash, IsTheSha256OfTheBytes) {
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha256_hex("\0\xFF"s).size(), 64u);
}

}  // namespace
}  // namespace kelpmoor
