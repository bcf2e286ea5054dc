// The Markdown export: a title, then a block of lines per record; texts go in unescaped.
#include <optional>
#include <string>

#include "output/batched_text.h"
#include "output/export_run.h"
#include "output/exports.h"
#include "output/text_sink.h"
#include "service/service_addresses.h"

namespace kelpmoor {
namespace {

// A missing text reads "None", as a missing time does.
std::string_view text_or_none(const std::optional<std::string>& text) {
    return text ? std::string_view(*text) : std::string_view("None");
}

// The address of an avatar, put together from the text around the QQ number.
void append_address(TextSink& out, const AddressAround& around, std::string_view uin) {
    out.append(around.before);
    out.append(uin);
    out.append(around.after);
}

// Writes a block of lines per record. Each line ends with its own LF and one more LF joins it to
// the next; a record's block ends with an empty line.
class RecordWriter {
  public:
    explicit RecordWriter(const AddressAround& avatar) : avatar_(avatar) {}

    void append(TextSink& out, const User& user) {
        out.append("\n## 用户: ");
        out.append(text_or_none(user.username));
        out.append("\n\n**QQ**: ");
        out.append(user.uin);
        out.append("\n\n**头像 URL**: ![");
        out.append(user.uin);
        out.append("](");
        append_address(out, avatar_, user.uin);
        out.append(")\n\n\n");
    }

    // A message without an author gets empty texts for the author's name, QQ number and avatar.
    void append(TextSink& out, const Message& message) {
        const User* author = message.user.get();
        out.append("\n## 消息来自: ");
        if (author) out.append(text_or_none(author->username));
        out.append("\n\n**时间**: ");
        if (message.time) {
            append_time_text_seconds(out, *message.time);
        } else {
            out.append("None");
        }
        out.append("\n\n**内容**: ");
        out.append(text_or_none(message.content));
        if (message.images && !message.images->empty()) {
            out.append("\n\n**图片**: ![](");
            out.append(*message.images);
            out.push_back(')');
        }
        if (message.comment) {
            out.append("\n\n**评论**: ");
            out.append(text_or_none(message.comment->content));
        }
        out.append("\n\n**头像 URL**: ![");
        if (author) {
            out.append(author->uin);
            out.append("](");
            append_address(out, avatar_, author->uin);
        } else {
            out.append("](");
        }
        out.append(")\n\n\n");
    }

  private:
    const AddressAround& avatar_;
};

void build_markdown(const ExportList& data, std::string_view title, TextSink& out) {
    out.append("# ");
    out.append(title);
    out.push_back('\n');
    const AddressAround avatar = avatar_address_around();  // read once for the whole list
    std::visit(
        [&](const auto& records) {
            format_in_batches(records.size(), out,
                              [&](TextSink& sink, std::size_t begin, std::size_t end) {
                                  RecordWriter writer(avatar);
                                  for (std::size_t i = begin; i < end; ++i) {
                                      if (records[i]) writer.append(sink, *records[i]);
                                  }
                              });
        },
        data);
}

}  // namespace

std::string markdown_text(const ExportList& data, std::string_view title) {
    std::string out;
    {
        StringSink sink(out);
        build_markdown(data, title, sink);
    }
    return out;
}

std::optional<std::string> export_markdown(const ExportList& data, std::string_view title,
                                           std::string_view uin, std::string_view save_path) {
    return run_export(save_path, uin, title, "md", FailureReport::trace_and_text,
                      [&](const std::string& path) {
                          ExportWriter writer(path);
                          build_markdown(data, title, writer);
                          writer.finish();
                      });
}

}  // namespace kelpmoor
