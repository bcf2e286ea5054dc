#include "output/workbook_check.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string_view>

#include "output/export_file.h"

namespace kelpmoor {
namespace {

constexpr std::uint32_t kEndOfDirectory = 0x06054b50;
constexpr std::uint32_t kDirectoryEntry = 0x02014b50;
constexpr std::uint32_t kLocalHeader = 0x04034b50;
constexpr std::size_t kEndRecord = 22;
constexpr std::size_t kKeptHead = 512;
constexpr std::size_t kKeptTail = 64;
constexpr std::size_t kChunk = 1 << 16;

// The archive file, read a range at a time so that memory stays small for any size.
class Archive {
  public:
    Archive(const std::string& path, std::string target) : target_(std::move(target)) {
        in_.open(native_path(path), std::ios::binary | std::ios::ate);
        if (!in_) fail("cannot read it back");
        size_ = static_cast<std::uint64_t>(in_.tellg());
    }

    std::uint64_t size() const { return size_; }

    std::string read(std::uint64_t at, std::size_t count) {
        if (at > size_ || count > size_ - at) fail("archive cut short");
        std::string bytes(count, '\0');
        in_.seekg(static_cast<std::streamoff>(at));
        if (!in_.read(bytes.data(), static_cast<std::streamsize>(count))) fail("read error");
        return bytes;
    }

    std::uint32_t u16(std::string_view bytes, std::size_t at) const {
        if (at + 2 > bytes.size()) fail("archive cut short");
        return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1])
                                                           << 8;
    }
    std::uint32_t u32(std::string_view bytes, std::size_t at) const {
        return u16(bytes, at) | u16(bytes, at + 2) << 16;
    }

    [[noreturn]] void fail(std::string_view why) const {
        throw std::runtime_error("cannot write '" + target_ +
                                 "': the workbook came out incomplete (" + std::string(why) + ")");
    }

  private:
    std::ifstream in_;
    std::string target_;
    std::uint64_t size_ = 0;
};

// What an entry inflates to: only its first and last bytes are kept.
struct Inflated {
    std::string head;
    std::string tail;
    std::uint64_t size = 0;

    void keep(const char* bytes, std::size_t count) {
        size += count;
        if (head.size() < kKeptHead) head.append(bytes, std::min(count, kKeptHead - head.size()));
        tail.append(bytes, count);
        if (tail.size() > kKeptTail) tail.erase(0, tail.size() - kKeptTail);
    }
};

Inflated inflate_entry(Archive& archive, std::uint64_t at, std::uint64_t packed,
                       std::uint32_t method) {
    Inflated out;
    if (method == 0) {
        for (std::uint64_t done = 0; done < packed;) {
            const auto count =
                static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, packed - done));
            const std::string bytes = archive.read(at + done, count);
            out.keep(bytes.data(), bytes.size());
            done += count;
        }
        return out;
    }
    if (method != Z_DEFLATED) archive.fail("unknown compression");

    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) archive.fail("inflate");
    std::string output(kChunk, '\0');
    std::uint64_t done = 0;
    int result = Z_OK;
    while (result == Z_OK) {
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, packed - done));
        if (count == 0) break;
        std::string input = archive.read(at + done, count);
        done += count;
        stream.next_in = reinterpret_cast<Bytef*>(input.data());
        stream.avail_in = static_cast<uInt>(input.size());
        while (result == Z_OK && stream.avail_in > 0) {
            stream.next_out = reinterpret_cast<Bytef*>(output.data());
            stream.avail_out = static_cast<uInt>(output.size());
            result = inflate(&stream, Z_NO_FLUSH);
            out.keep(output.data(), output.size() - stream.avail_out);
        }
    }
    while (result == Z_OK) {  // output still held back after the last input
        stream.next_out = reinterpret_cast<Bytef*>(output.data());
        stream.avail_out = static_cast<uInt>(output.size());
        result = inflate(&stream, Z_FINISH);
        out.keep(output.data(), output.size() - stream.avail_out);
        if (result == Z_BUF_ERROR) break;
    }
    inflateEnd(&stream);
    if (result != Z_STREAM_END) archive.fail("damaged part");
    return out;
}

// The name of the root element, after the XML declaration.
std::string_view root_name(std::string_view head) {
    std::size_t start = head.find('<');
    if (start != std::string_view::npos && head.substr(start, 2) == "<?") {
        const std::size_t declaration_end = head.find("?>", start);
        if (declaration_end == std::string_view::npos) return {};
        start = head.find('<', declaration_end);
    }
    if (start == std::string_view::npos) return {};
    const std::size_t end = head.find_first_of(" \t\r\n/>", start + 1);
    if (end == std::string_view::npos) return {};
    return head.substr(start + 1, end - start - 1);
}

bool ends_with_closing_tag(std::string_view tail, std::string_view root) {
    const std::size_t last = tail.find_last_not_of(" \t\r\n");
    if (root.empty() || last == std::string_view::npos) return false;
    tail = tail.substr(0, last + 1);
    const std::string closing = "</" + std::string(root) + ">";
    return tail.ends_with(closing);
}

}  // namespace

void check_workbook_complete(const std::string& path, const std::string& target) {
    Archive archive(path, target);
    if (archive.size() < kEndRecord) archive.fail("archive cut short");

    const std::uint64_t tail_size = std::min<std::uint64_t>(archive.size(), kEndRecord + 0xFFFF);
    const std::string tail = archive.read(archive.size() - tail_size, tail_size);
    std::size_t end = tail.size() - kEndRecord;
    while (archive.u32(tail, end) != kEndOfDirectory) {
        if (end == 0) archive.fail("no directory");
        --end;
    }
    const std::uint32_t entries = archive.u16(tail, end + 10);
    const std::string directory =
        archive.read(archive.u32(tail, end + 16), archive.u32(tail, end + 12));

    std::size_t at = 0;
    for (std::uint32_t i = 0; i < entries; ++i) {
        if (archive.u32(directory, at) != kDirectoryEntry) archive.fail("bad directory");
        const std::uint32_t method = archive.u16(directory, at + 10);
        const std::uint32_t packed = archive.u32(directory, at + 20);
        const std::uint32_t size = archive.u32(directory, at + 24);
        const std::uint32_t name_length = archive.u16(directory, at + 28);
        const std::uint32_t local = archive.u32(directory, at + 42);
        if (at + 46 + name_length > directory.size()) archive.fail("bad directory");
        const std::string name = directory.substr(at + 46, name_length);
        at += 46 + name_length + archive.u16(directory, at + 30) + archive.u16(directory, at + 32);

        const std::string header = archive.read(local, 30);
        if (archive.u32(header, 0) != kLocalHeader) archive.fail("bad entry");
        const std::uint64_t data =
            std::uint64_t{local} + 30 + archive.u16(header, 26) + archive.u16(header, 28);
        const Inflated part = inflate_entry(archive, data, packed, method);
        if (part.size != size) archive.fail(name + " has the wrong size");
        const bool xml = name.ends_with(".xml") || name.ends_with(".rels");
        if (xml && !ends_with_closing_tag(part.tail, root_name(part.head))) {
            archive.fail(name + " is cut off");
        }
    }
}

}  // namespace kelpmoor
