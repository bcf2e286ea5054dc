// The Markdown export: a title, then a block of lines per record; texts go in unescaped.
#include <optional>
#include <string>

#include "output/export_run.h"
#include "output/exports.h"
#include "service/service_addresses.h"

namespace kelpmoor {
namespace {

// A missing text reads "None", as a missing time does.
std::string_view text_or_none(const std::optional<std::string>& text) {
    return text ? std::string_view(*text) : std::string_view("None");
}

// Writes a block of lines per record. Each line ends with its own LF and one more LF joins it to
// the next; a record's block ends with an empty line. The avatar address is read once for the
// whole list.
class RecordWriter {
  public:
    RecordWriter() : avatar_(avatar_address_around()) {}

    void append(std::string& out, const User& user) const {
        out += "\n## 用户: ";
        out += text_or_none(user.username);
        out += "\n\n**QQ**: ";
        out += user.uin;
        out += "\n\n**头像 URL**: ![";
        out += user.uin;
        out += "](";
        avatar_.append(out, user.uin);
        out += ")\n\n\n";
    }

    // A message without an author gets empty texts for the author's name, QQ number and avatar.
    void append(std::string& out, const Message& message) const {
        const User* author = message.user.get();
        out += "\n## 消息来自: ";
        if (author) out += text_or_none(author->username);
        out += "\n\n**时间**: ";
        if (message.time) {
            append_time_text_seconds(out, *message.time);
        } else {
            out += "None";
        }
        out += "\n\n**内容**: ";
        out += text_or_none(message.content);
        if (message.images && !message.images->empty()) {
            out += "\n\n**图片**: ![](";
            out += *message.images;
            out += ')';
        }
        if (message.comment) {
            out += "\n\n**评论**: ";
            out += text_or_none(message.comment->content);
        }
        out += "\n\n**头像 URL**: ![";
        if (author) {
            out += author->uin;
            out += "](";
            avatar_.append(out, author->uin);
        } else {
            out += "](";
        }
        out += ")\n\n\n";
    }

  private:
    AddressAround avatar_;
};

// The document, appended to `out`; `after_record` runs after each record.
template <class AfterRecord>
void build_markdown(const ExportList& data, std::string_view title, std::string& out,
                    AfterRecord&& after_record) {
    out += "# ";
    out += title;
    out += '\n';
    const RecordWriter writer;
    std::visit(
        [&](const auto& records) {
            for (const auto& record : records) {
                if (!record) continue;
                writer.append(out, *record);
                after_record();
            }
        },
        data);
}

}  // namespace

std::string markdown_text(const ExportList& data, std::string_view title) {
    std::string out;
    std::visit([&out](const auto& records) { out.reserve(records.size() * 400); }, data);
    build_markdown(data, title, out, [] {});
    return out;
}

std::optional<std::string> export_markdown(const ExportList& data, std::string_view title,
                                           std::string_view uin, std::string_view save_path) {
    return run_export(
        save_path, uin, title, "md", FailureReport::trace_and_text, [&](const std::string& path) {
            ExportWriter writer(path);
            build_markdown(data, title, writer.buffer(), [&writer] { writer.drain_if_full(); });
            writer.finish();
        });
}

}  // namespace kelpmoor
