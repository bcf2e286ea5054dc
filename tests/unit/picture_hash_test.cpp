// The content names the kept pictures take.
#include "archive/picture_hash.h"

#include <gtest/gtest.h>

#include <string>

namespace kelpmoor {
namespace {

TEST(PictureHash, IsTheSha256OfTheBytesInLowerCaseHex) {
    using namespace std::string_literals;
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // The s suffix keeps the full length of 4 bytes; a plain literal would end at its leading NUL.
    EXPECT_EQ(sha256_hex("\0abc"s).size(), 64u) << "a NUL byte is part of the content";
    // Would fail if the leading NUL were dropped before hashing.
    EXPECT_NE(sha256_hex("\0abc"s), sha256_hex("abc"));
}

}  // namespace
}  // namespace kelpmoor
