// The JSON export: one array of flat objects in a pretty layout with an indent of four.
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>

#include "model/utf8.h"
#include "output/export_run.h"
#include "output/exports.h"
#include "service/service_addresses.h"

namespace kelpmoor {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// The bytes a JSON string carries as they are: printable ASCII except the quote and backslash.
constexpr std::array<bool, 256> kPlainByte = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
    return plain;
}();

void append_escape(std::string& out, unsigned char c) {
    switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
    }
}

// Whether none of eight bytes needs attention: each is printable ASCII, not a quote or backslash.
bool all_plain(std::uint64_t word) {
    constexpr std::uint64_t ones = 0x0101010101010101;
    constexpr std::uint64_t highs = 0x8080808080808080;
    const auto has_zero = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
    const std::uint64_t below_space = (word - 0x20 * ones) & ~word & highs;
    return ((word & highs) | below_space | has_zero(word ^ ('"' * ones)) |
            has_zero(word ^ ('\\' * ones))) == 0;
}

// A JSON string; ill-formed UTF-8 becomes U+FFFD so the document stays valid. Bytes that go out
// as they are, are copied a run at a time. Most text here is Chinese: a three-byte sequence led
// by E1 to EC or EE to EF is well-formed whenever its two continuation bytes are.
void append_string(std::string& out, std::string_view text) {
    out += '"';
    const auto* const begin = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = begin + text.size();
    const auto* p = begin;
    const auto* copied = begin;
    const auto copy_run = [&] { out.append(reinterpret_cast<const char*>(copied), p - copied); };
    while (p < end) {
        if (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            if (all_plain(word)) {
                p += 8;
                continue;
            }
        }
        const unsigned c = *p;
        if (c < 0x80) {
            if (kPlainByte[c]) {
                ++p;
                continue;
            }
            copy_run();
            append_escape(out, static_cast<unsigned char>(c));
            ++p;
        } else if (c >= 0xE1 && c <= 0xEF && c != 0xED && end - p >= 3 && (p[1] & 0xC0) == 0x80 &&
                   (p[2] & 0xC0) == 0x80) {
            p += 3;
            continue;
        } else {
            const CodePoint step = decode_utf8(text, static_cast<std::size_t>(p - begin));
            if (step.valid) {
                p += step.length;
                continue;
            }
            copy_run();
            out += kReplacementCharacter;
            p += step.length;
        }
        copied = p;
    }
    copy_run();
    out += '"';
}

void append_nullable(std::string& out, const std::optional<std::string>& value) {
    if (value) {
        append_string(out, *value);
    } else {
        out += "null";
    }
}

// Writes records one after another; the service addresses are read once for the whole list.
class RecordWriter {
  public:
    RecordWriter() : avatar_(avatar_address_around()), profile_(profile_address_around()) {}

    void append(std::string& out, const User& user) {
        out += "    {\n        \"username\": ";
        append_nullable(out, user.username);
        out += ",\n        \"uin\": ";
        append_string(out, user.uin);
        out += ",\n        \"link\": ";
        append_address(out, profile_, user.uin);
        out += ",\n        \"avatar_url\": ";
        append_address(out, avatar_, user.uin);
        out += "\n    }";
    }

    // A message without an author gets empty texts for the author's name and avatar.
    void append(std::string& out, const Message& message) {
        const User* author = message.user.get();
        out += "    {\n        \"username\": ";
        if (author) {
            append_nullable(out, author->username);
        } else {
            out += "\"\"";
        }
        out += ",\n        \"time\": \"";
        append_time_text(out, message.time);  // digits and separators only
        out += "\",\n        \"content\": ";
        append_nullable(out, message.content);
        out += ",\n        \"images\": ";
        append_nullable(out, message.images);
        out += ",\n        \"comment\": ";
        if (message.comment) {
            append_nullable(out, message.comment->content);
        } else {
            out += "null";
        }
        out += ",\n        \"avatar_url\": ";
        if (author) {
            append_address(out, avatar_, author->uin);
        } else {
            out += "\"\"";
        }
        out += "\n    }";
    }

  private:
    void append_address(std::string& out, const AddressAround& around, std::string_view uin) {
        address_.clear();
        around.append(address_, uin);
        append_string(out, address_);
    }

    AddressAround avatar_;
    AddressAround profile_;
    std::string address_;
};

// The document, appended to `out`; `after_record` runs after each record.
template <class AfterRecord>
void build_json(const ExportList& data, std::string& out, AfterRecord&& after_record) {
    RecordWriter writer;
    std::visit(
        [&](const auto& records) {
            bool first = true;
            for (const auto& record : records) {
                if (!record) continue;
                out += first ? "[\n" : ",\n";
                first = false;
                writer.append(out, *record);
                after_record();
            }
            out += first ? "[]" : "\n]";
        },
        data);
}

}  // namespace

std::string json_text(const ExportList& data) {
    std::string out;
    std::visit([&out](const auto& records) { out.reserve(records.size() * 400); }, data);
    build_json(data, out, [] {});
    return out;
}

std::optional<std::string> export_json(const ExportList& data, std::string_view title,
                                       std::string_view uin, std::string_view save_path) {
    return run_export(save_path, uin, title, "json", FailureReport::text_alone,
                      [&data](const std::string& path) {
                          ExportWriter writer(path);
                          build_json(data, writer.buffer(), [&writer] { writer.drain_if_full(); });
                          writer.finish();
                      });
}

}  // namespace kelpmoor
