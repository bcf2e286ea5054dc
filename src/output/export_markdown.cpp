// The Markdown export: a title, then a block of lines per record; texts go in unescaped.
#include <functional>

#include "output/export_run.h"
#include "output/exports.h"
#include "service/service_addresses.h"

namespace kelpmoor {
namespace {

// Each piece ends with its own LF, and one more LF joins it to the next.
class Pieces {
  public:
    explicit Pieces(std::string& out) : out_(out) {}

    template <class... Parts>
    void add(const Parts&... parts) {
        if (!first_) out_ += '\n';
        first_ = false;
        (out_.append(parts), ...);
        out_ += '\n';
    }

  private:
    std::string& out_;
    bool first_ = true;
};

// A missing text reads "None", as a missing time does.
std::string_view text_or_none(const std::optional<std::string>& text) {
    return text ? std::string_view(*text) : std::string_view("None");
}

void add_record(Pieces& pieces, const User& user) {
    pieces.add("## 用户: ", text_or_none(user.username));
    pieces.add("**QQ**: ", user.uin);
    pieces.add("**头像 URL**: ![", user.uin, "](", avatar_address(user.uin), ")");
    pieces.add();
}

// A message without an author gets empty texts for the author's name, QQ number and avatar.
void add_record(Pieces& pieces, const Message& message) {
    const User* author = message.user.get();
    pieces.add("## 消息来自: ", author ? text_or_none(author->username) : "");
    pieces.add("**时间**: ", message.time ? time_text_seconds(*message.time) : "None");
    pieces.add("**内容**: ", text_or_none(message.content));
    if (message.images && !message.images->empty()) {
        pieces.add("**图片**: ![](", *message.images, ")");
    }
    if (message.comment) pieces.add("**评论**: ", text_or_none(message.comment->content));
    pieces.add("**头像 URL**: ![", author ? std::string_view(author->uin) : "", "](",
               author ? avatar_address(author->uin) : "", ")");
    pieces.add();
}

// The document, appended to `out`; `after_record` runs after each record.
void build_markdown(const ExportList& data, std::string_view title, std::string& out,
                    const std::function<void()>& after_record) {
    Pieces pieces(out);
    pieces.add("# ", title);
    std::visit(
        [&](const auto& records) {
            for (const auto& record : records) {
                if (!record) continue;
                add_record(pieces, *record);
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
