// The JSON export: one array of flat objects in a pretty layout with an indent of four.
#include <functional>
#include <optional>

#include "model/utf8.h"
#include "output/export_run.h"
#include "output/exports.h"
#include "service/service_addresses.h"

namespace kelpmoor {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// A JSON string; ill-formed UTF-8 becomes U+FFFD so the document stays valid.
void append_string(std::string& out, std::string_view text) {
    out += '"';
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto c = static_cast<unsigned char>(text[pos]);
        if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
            const std::size_t start = pos;
            do {
                ++pos;
            } while (pos < text.size() && static_cast<unsigned char>(text[pos]) >= 0x20 &&
                     static_cast<unsigned char>(text[pos]) < 0x80 && text[pos] != '"' &&
                     text[pos] != '\\');
            out.append(text, start, pos - start);
            continue;
        }
        if (c >= 0x80) {
            const CodePoint step = decode_utf8(text, pos);
            if (step.valid) {
                out.append(text, pos, step.length);
            } else {
                out += kReplacementCharacter;
            }
            pos += step.length;
            continue;
        }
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
        ++pos;
    }
    out += '"';
}

class ObjectWriter {
  public:
    explicit ObjectWriter(std::string& out) : out_(out) { out_ += "    {"; }
    ObjectWriter(const ObjectWriter&) = delete;
    ObjectWriter& operator=(const ObjectWriter&) = delete;

    void end() { out_ += "\n    }"; }

    void nullable(std::string_view name, const std::optional<std::string>& value) {
        start(name);
        if (value) {
            append_string(out_, *value);
        } else {
            out_ += "null";
        }
    }
    void member(std::string_view name, std::string_view value) {
        start(name);
        append_string(out_, value);
    }

  private:
    void start(std::string_view name) {
        if (!first_) out_ += ',';
        first_ = false;
        out_ += "\n        \"";
        out_.append(name);
        out_ += "\": ";
    }

    std::string& out_;
    bool first_ = true;
};

void append_record(std::string& out, const User& user) {
    ObjectWriter object(out);
    object.nullable("username", user.username);
    object.member("uin", user.uin);
    object.member("link", profile_address(user.uin));
    object.member("avatar_url", avatar_address(user.uin));
    object.end();
}

// A message without an author gets empty texts for the author's name and avatar.
void append_record(std::string& out, const Message& message) {
    const User* author = message.user.get();
    ObjectWriter object(out);
    object.nullable("username", author ? author->username : std::optional<std::string>(""));
    object.member("time", time_text(message.time));
    object.nullable("content", message.content);
    object.nullable("images", message.images);
    object.nullable("comment", message.comment ? message.comment->content : std::nullopt);
    object.member("avatar_url", author ? avatar_address(author->uin) : "");
    object.end();
}

// The document, appended to `out`; `after_record` runs after each record.
void build_json(const ExportList& data, std::string& out,
                const std::function<void()>& after_record) {
    std::visit(
        [&](const auto& records) {
            bool first = true;
            for (const auto& record : records) {
                if (!record) continue;
                out += first ? "[\n" : ",\n";
                first = false;
                append_record(out, *record);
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
