/*
 * Walks the entries of a zip archive in directory order, inflates each one through a fixed buffer
 * and throws at the first sign of damage. What an entry inflates to is held against the
 * directory's stated size and, for XML parts, against the root tag that must close the text. Only
 * the two ends of an entry are kept, so memory does not grow with the size of a sheet. Failures
 * leave through one throwing helper, and the archive handle is closed on that path too.
 */
#include "output/workbook_check.h"

#include <unzip.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string_view>

#ifdef _WIN32
#include <cstdio>

#include "output/utf8_path.h"
#endif

namespace kelpmoor {
namespace {

// Must reach past the XML declaration to the end of the root element's name, or root_name finds
// nothing and the part counts as cut off.
constexpr std::size_t kKeptHead = 512;
// Must hold the closing root tag together with any white space after it.
constexpr std::size_t kKeptTail = 64;
constexpr unsigned kChunk = 1 << 16;

[[noreturn]] void fail(const std::string& target, std::string_view why) {
    throw std::runtime_error("cannot write '" + target + "': the workbook came out incomplete (" +
                             std::string(why) + ")");
}

#ifdef _WIN32
// minizip opens names in the ANSI code page; ours are UTF-8.
voidpf ZCALLBACK open_utf8(voidpf, const void* filename, int) {
    return _wfopen(native_path(static_cast<const char*>(filename)).c_str(), L"rb");
}
#endif

unzFile open_archive(const std::string& path) {
    zlib_filefunc64_def files{};
    fill_fopen64_filefunc(&files);
#ifdef _WIN32
    // Only the open callback is replaced; the stdio read, seek and close callbacks go on working
    // because this one also returns a FILE*.
    files.zopen64_file = open_utf8;
#endif
    return unzOpen2_64(path.c_str(), &files);
}

struct ArchiveCloser {
    void operator()(void* archive) const { unzClose(archive); }
};

// What an entry inflates to: only its first and last bytes are kept.
struct Inflated {
    std::string head;
    std::string tail;
    std::uint64_t size = 0;

    // The tail takes the whole chunk and is then trimmed, so a tag split between two chunks
    // survives: if the last chunk brings 30 bytes, 34 bytes of the one before stay in front of
    // them.
    void keep(const char* bytes, std::size_t count) {
        size += count;
        if (head.size() < kKeptHead) head.append(bytes, std::min(count, kKeptHead - head.size()));
        tail.append(bytes, count);
        if (tail.size() > kKeptTail) tail.erase(0, tail.size() - kKeptTail);
    }
};

// Inflates the current entry; minizip checks its CRC once the whole entry has been read.
Inflated inflate_current(unzFile archive, const std::string& name, const std::string& target) {
    if (unzOpenCurrentFile(archive) != UNZ_OK) fail(target, name + " cannot be opened");
    Inflated out;
    std::string buffer(kChunk, '\0');
    int count = 0;
    while ((count = unzReadCurrentFile(archive, buffer.data(), kChunk)) > 0) {
        out.keep(buffer.data(), static_cast<std::size_t>(count));
    }
    // Closed before either result is judged, since the CRC verdict comes only from this call.
    const int closed = unzCloseCurrentFile(archive);
    // Tested before the close result: after a read that stopped early the CRC is not compared, so
    // the close may well report UNZ_OK.
    if (count < 0) fail(target, name + " is damaged");
    if (closed == UNZ_CRCERROR) fail(target, name + " fails its CRC");
    if (closed != UNZ_OK) fail(target, name + " is damaged");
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
    // A name that runs into the end of the kept head may be incomplete, so it counts as not found.
    if (end == std::string_view::npos) return {};
    return head.substr(start + 1, end - start - 1);
}

bool ends_with_closing_tag(std::string_view tail, std::string_view root) {
    const std::size_t last = tail.find_last_not_of(" \t\r\n");
    // An unknown root fails the check, so an empty part or one without a readable root element is
    // not passed as whole.
    if (root.empty() || last == std::string_view::npos) return false;
    tail = tail.substr(0, last + 1);
    const std::string closing = "</" + std::string(root) + ">";
    return tail.ends_with(closing);
}

}  // namespace

void check_workbook_complete(const std::string& path, const std::string& target) {
    const std::unique_ptr<void, ArchiveCloser> archive(open_archive(path));
    if (!archive) fail(target, "not a readable archive");
    int step = unzGoToFirstFile(archive.get());
    if (step != UNZ_OK) fail(target, "no entries");
    for (; step == UNZ_OK; step = unzGoToNextFile(archive.get())) {
        unz_file_info64 info{};
        char name_buffer[512];
        if (unzGetCurrentFileInfo64(archive.get(), &info, name_buffer, sizeof name_buffer, nullptr,
                                    0, nullptr, 0) != UNZ_OK) {
            fail(target, "bad directory");
        }
        const std::string name = name_buffer;
        const Inflated part = inflate_current(archive.get(), name, target);
        if (part.size != info.uncompressed_size) fail(target, name + " has the wrong size");
        // Other entries have no closing tag to look for; the size and the CRC decide for them.
        const bool xml = name.ends_with(".xml") || name.ends_with(".rels");
        if (xml && !ends_with_closing_tag(part.tail, root_name(part.head))) {
            fail(target, name + " is cut off");
        }
    }
    // The loop stops on whatever is not UNZ_OK; only this code means that the last entry was
    // reached.
    if (step != UNZ_END_OF_LIST_OF_FILE) fail(target, "bad directory");
}

}  // namespace kelpmoor
