// The JSON export: one array of flat objects in a pretty layout with an indent of four.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>

#include "model/utf8.h"
#include "output/batched_text.h"
#include "output/export_run.h"
#include "output/exports.h"
#include "output/text_runs.h"
#include "output/text_sink.h"
#include "service/service_addresses.h"

namespace kelpmoor {
namespace {

// What an ASCII byte becomes inside a JSON string, empty when it goes in as it is.
constexpr std::array<std::string_view, 128> kEscapes = [] {
    std::array<std::string_view, 128> escapes{};
    constexpr std::string_view controls =
        "\\u0000\\u0001\\u0002\\u0003\\u0004\\u0005\\u0006\\u0007\\b\\t\\n\\u000b\\f\\r\\u000e\\u00"
        "0f"
        "\\u0010\\u0011\\u0012\\u0013\\u0014\\u0015\\u0016\\u0017\\u0018\\u0019\\u001a\\u001b\\u001"
        "c\\u001d"
        "\\u001e\\u001f";
    std::size_t at = 0;
    for (int c = 0; c < 0x20; ++c) {
        const std::size_t length = controls[at + 1] == 'u' ? 6 : 2;
        escapes[c] = controls.substr(at, length);
        at += length;
    }
    escapes['"'] = "\\\"";
    escapes['\\'] = "\\\\";
    return escapes;
}();

// The bytes that end a run copied as it is: control characters, quotes, backslashes, and every
// non-ASCII byte, after which the UTF-8 must be checked.
constexpr text_runs::ByteSet kNotPlain{{'"', '\\'}, 2, 0x20, true};

// A JSON string; ill-formed UTF-8 becomes U+FFFD so the document stays valid. Bytes that go out
// as they are, are copied a run at a time.
void append_string(TextSink& out, std::string_view text) {
    out.push_back('"');
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    for (;;) {
        const unsigned char* const run_end = text_runs::plain_utf8_end<kNotPlain>(p, end);
        out.append({reinterpret_cast<const char*>(p), static_cast<std::size_t>(run_end - p)});
        if (run_end == end) break;
        p = run_end;
        if (*p < 0x80) {
            out.append(kEscapes[*p]);
            ++p;
        } else {
            const std::size_t at =
                static_cast<std::size_t>(p - reinterpret_cast<const unsigned char*>(text.data()));
            out.append(kReplacementCharacter);
            p += decode_utf8(text, at).length;
        }
    }
    out.push_back('"');
}

void append_nullable(TextSink& out, const std::optional<std::string>& value) {
    if (value) {
        append_string(out, *value);
    } else {
        out.append("null");
    }
}

// The avatar and profile addresses around a QQ number, read once for the whole list.
struct ListAddresses {
    AddressAround avatar = avatar_address_around();
    AddressAround profile = profile_address_around();
};

// Writes records one after another.
class RecordWriter {
  public:
    explicit RecordWriter(const ListAddresses& addresses) : addresses_(addresses) {}

    void append(TextSink& out, const User& user) {
        out.append("    {\n        \"username\": ");
        append_nullable(out, user.username);
        out.append(",\n        \"uin\": ");
        append_string(out, user.uin);
        out.append(",\n        \"link\": ");
        append_address(out, addresses_.profile, user.uin);
        out.append(",\n        \"avatar_url\": ");
        append_address(out, addresses_.avatar, user.uin);
        out.append("\n    }");
    }

    // A message without an author gets empty texts for the author's name and avatar.
    void append(TextSink& out, const Message& message) {
        const User* author = message.user.get();
        out.append("    {\n        \"username\": ");
        if (author) {
            append_nullable(out, author->username);
        } else {
            out.append("\"\"");
        }
        out.append(",\n        \"time\": \"");
        append_time_text(out, message.time);  // digits and separators only
        out.append("\",\n        \"content\": ");
        append_nullable(out, message.content);
        out.append(",\n        \"images\": ");
        append_nullable(out, message.images);
        out.append(",\n        \"comment\": ");
        if (message.comment) {
            append_nullable(out, message.comment->content);
        } else {
            out.append("null");
        }
        out.append(",\n        \"avatar_url\": ");
        if (author) {
            append_address(out, addresses_.avatar, author->uin);
        } else {
            out.append("\"\"");
        }
        out.append("\n    }");
    }

  private:
    void append_address(TextSink& out, const AddressAround& around, std::string_view uin) {
        text_.clear();
        around.append(text_, uin);
        append_string(out, text_);
    }

    const ListAddresses& addresses_;
    std::string text_;  // an address being put together
};

// Records are formatted in batches on several threads; the first one present opens the array.
void build_json(const ExportList& data, TextSink& out) {
    const ListAddresses addresses;
    std::visit(
        [&](const auto& records) {
            const auto first = std::find_if(records.begin(), records.end(),
                                            [](const auto& record) { return record != nullptr; });
            if (first == records.end()) {
                out.append("[]");
                return;
            }
            const auto first_index = static_cast<std::size_t>(first - records.begin());
            out.append("[\n");
            format_in_batches(records.size(), out,
                              [&](TextSink& sink, std::size_t begin, std::size_t end) {
                                  RecordWriter writer(addresses);
                                  for (std::size_t i = begin; i < end; ++i) {
                                      if (!records[i]) continue;
                                      if (i != first_index) sink.append(",\n");
                                      writer.append(sink, *records[i]);
                                  }
                              });
            out.append("\n]");
        },
        data);
}

}  // namespace

std::string json_text(const ExportList& data) {
    std::string out;
    {
        StringSink sink(out);
        build_json(data, sink);
    }
    return out;
}

std::optional<std::string> export_json(const ExportList& data, std::string_view title,
                                       std::string_view uin, std::string_view save_path) {
    return run_export(save_path, uin, title, "json", FailureReport::text_alone,
                      [&data](const std::string& path) {
                          ExportWriter writer(path);
                          build_json(data, writer);
                          writer.finish();
                      });
}

}  // namespace kelpmoor
