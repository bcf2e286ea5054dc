#include "output/workbook_check.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string_view>

namespace kelpmoor {
namespace {

constexpr std::uint32_t kEndOfDirectory = 0x06054b50;
constexpr std::uint32_t kDirectoryEntry = 0x02014b50;
constexpr std::uint32_t kLocalHeader = 0x04034b50;
constexpr std::size_t kKeptHead = 512;
constexpr std::size_t kKeptTail = 64;

class Archive {
  public:
    Archive(std::string bytes, const std::string& target)
        : bytes_(std::move(bytes)), target_(target) {}

    std::uint32_t u16(std::size_t at) const {
        need(at, 2);
        return byte(at) | byte(at + 1) << 8;
    }
    std::uint32_t u32(std::size_t at) const {
        need(at, 4);
        return u16(at) | u16(at + 2) << 16;
    }
    std::string_view view(std::size_t at, std::size_t size) const {
        need(at, size);
        return std::string_view(bytes_).substr(at, size);
    }
    std::size_t size() const { return bytes_.size(); }

    [[noreturn]] void fail(std::string_view why) const {
        throw std::runtime_error("cannot write '" + target_ +
                                 "': the workbook came out incomplete (" + std::string(why) + ")");
    }

  private:
    std::uint32_t byte(std::size_t at) const { return static_cast<unsigned char>(bytes_[at]); }
    void need(std::size_t at, std::size_t size) const {
        if (at > bytes_.size() || size > bytes_.size() - at) fail("archive cut short");
    }

    std::string bytes_;
    std::string target_;
};

// Inflates one entry, keeping only its first and last bytes.
struct Inflated {
    std::string head;
    std::string tail;
    std::uint64_t size = 0;
};

Inflated inflate_entry(const Archive& archive, std::string_view data, std::uint32_t method) {
    Inflated out;
    const auto keep = [&out](const char* bytes, std::size_t count) {
        out.size += count;
        if (out.head.size() < kKeptHead) {
            out.head.append(bytes, std::min(count, kKeptHead - out.head.size()));
        }
        out.tail.append(bytes, count);
        if (out.tail.size() > kKeptTail) out.tail.erase(0, out.tail.size() - kKeptTail);
    };
    if (method == 0) {
        keep(data.data(), data.size());
        return out;
    }
    if (method != Z_DEFLATED) archive.fail("unknown compression");

    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) archive.fail("inflate");
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    char buffer[1 << 16];
    int result = Z_OK;
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        result = inflate(&stream, Z_NO_FLUSH);
        keep(buffer, sizeof buffer - stream.avail_out);
        if (result == Z_BUF_ERROR && stream.avail_in == 0) break;
    }
    inflateEnd(&stream);
    if (result != Z_STREAM_END) archive.fail("damaged part");
    return out;
}

// The name of the root element, after the XML declaration.
std::string_view root_name(std::string_view head) {
    std::size_t start = head.find('<');
    if (head.substr(start, 2) == "<?") start = head.find('<', head.find("?>", start));
    if (start == std::string_view::npos) return {};
    const std::size_t end = head.find_first_of(" \t\r\n/>", start + 1);
    if (end == std::string_view::npos) return {};
    return head.substr(start + 1, end - start - 1);
}

bool ends_with_closing_tag(std::string_view tail, std::string_view root) {
    const std::size_t last = tail.find_last_not_of(" \t\r\n");
    if (last == std::string_view::npos) return false;
    tail = tail.substr(0, last + 1);
    const std::string closing = "</" + std::string(root) + ">";
    return !root.empty() && tail.size() >= closing.size() &&
           tail.substr(tail.size() - closing.size()) == closing;
}

}  // namespace

void check_workbook_complete(const std::string& path, const std::string& target) {
    std::ifstream in(path, std::ios::binary);
    Archive archive(std::string(std::istreambuf_iterator<char>(in), {}), target);
    if (archive.size() < 22) archive.fail("archive cut short");

    std::size_t end = archive.size() - 22;
    while (archive.u32(end) != kEndOfDirectory) {
        if (end == 0 || archive.size() - end > 22 + 0xFFFF) archive.fail("no directory");
        --end;
    }
    const std::uint32_t entries = archive.u16(end + 10);
    std::size_t at = archive.u32(end + 16);
    for (std::uint32_t i = 0; i < entries; ++i) {
        if (archive.u32(at) != kDirectoryEntry) archive.fail("bad directory");
        const std::uint32_t method = archive.u16(at + 10);
        const std::uint32_t packed = archive.u32(at + 20);
        const std::uint32_t size = archive.u32(at + 24);
        const std::uint32_t name_length = archive.u16(at + 28);
        const std::string_view name = archive.view(at + 46, name_length);
        const std::size_t local = archive.u32(at + 42);
        at += 46 + name_length + archive.u16(at + 30) + archive.u16(at + 32);

        if (archive.u32(local) != kLocalHeader) archive.fail("bad entry");
        const std::size_t data = local + 30 + archive.u16(local + 26) + archive.u16(local + 28);
        const Inflated part = inflate_entry(archive, archive.view(data, packed), method);
        if (part.size != size) archive.fail(std::string(name) + " has the wrong size");
        const bool xml = name.ends_with(".xml") || name.ends_with(".rels");
        if (xml && !ends_with_closing_tag(part.tail, root_name(part.head))) {
            archive.fail(std::string(name) + " is cut off");
        }
    }
}

}  // namespace kelpmoor
