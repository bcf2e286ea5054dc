// The HTML export: one self-contained page with a card per message and an embedded style sheet.
#include <functional>

#include "model/log.h"
#include "output/export_run.h"
#include "output/exports.h"
#include "service/service_addresses.h"

namespace kelpmoor {
namespace {

using namespace std::string_view_literals;

constexpr std::string_view kPageStart = R"(<!DOCTYPE html>
<html lang="en">
<head>
    <meta charset="UTF-8">
    <meta name="viewport" content="width=device-width, initial-scale=1.0">
    <title>Exported Data</title>
    <style>
        body {
            font-family: 'Arial', sans-serif;
            background-color: #f4f4f4;
            display: flex;
            justify-content: center;
            align-items: flex-start;
            height: 100vh;
            margin: 0;
            padding: 20px;
        }
        .card-container {
            display: flex;
            flex-direction: column;
            gap: 20px;
            width: 50%;
        }
        .card {
            background-color: #fff;
            border-radius: 10px;
            box-shadow: 0 4px 10px rgba(0, 0, 0, 0.1);
            overflow: hidden;
        }
        .card-header {
            display: flex;
            align-items: center;
            padding: 15px;
        }
        .avatar {
            width: 50px;
            height: 50px;
            border-radius: 50%;
            margin-right: 15px;
        }
        .user-info {
            display: flex;
            flex-direction: column;
        }
        .nickname {
            font-weight: bold;
            color: #333;
        }
        .time {
            font-size: 12px;
            color: #777;
        }
        .card-content {
            padding: 0 15px 15px;
        }
        .text {
            color: #555;
            margin-bottom: 15px;
        }
        .card-image {
            width: 100%;
            height: auto;
        }
        .card-footer {
            border-top: 1px solid #eee;
            padding: 15px;
            display: flex;
            justify-content: space-between;
            align-items: center;
        }
        .comments {
            color: #777;
            font-size: 14px;
        }
        .comments:hover {
            text-decoration: underline;
            cursor: pointer;
        }
        .card:hover {
            transform: translateY(-5px);
            transition: transform 0.2s ease;
        }
    </style>
</head>
<body>
    <div class="card-container">
)";

constexpr std::string_view kPageEnd = R"(    </div>
</body>
</html>
)";

enum class Escape { text, attribute };

void append_escaped(std::string& out, std::string_view value, Escape escape) {
    std::size_t start = 0;
    for (std::size_t pos = 0; pos < value.size(); ++pos) {
        std::string_view reference;
        switch (value[pos]) {
            case '&':
                reference = "&amp;";
                break;
            case '<':
                reference = "&lt;";
                break;
            case '>':
                reference = "&gt;";
                break;
            case '"':
                if (escape == Escape::attribute) reference = "&quot;";
                break;
            default:
                break;
        }
        if (reference.empty()) continue;
        out.append(value, start, pos - start);
        out += reference;
        start = pos + 1;
    }
    out.append(value, start);
}

std::string_view text_or_empty(const std::optional<std::string>& text) {
    return text ? std::string_view(*text) : std::string_view();
}

// The address a picture is shown from: the original unless a mapping gives another.
std::string shown_address(std::string address, const PictureAddressMap* addresses) {
    return addresses ? (*addresses)(std::move(address)) : address;
}

// A message without an author gets an empty name and an empty avatar address.
void append_card(std::string& out, const Message& message, const PictureAddressMap* addresses) {
    const User* author = message.user.get();
    out +=
        "        <div class=\"card\">\n"
        "            <div class=\"card-header\">\n"
        "                <img src=\""sv;
    append_escaped(out, author ? shown_address(avatar_address(author->uin), addresses) : "",
                   Escape::attribute);
    out +=
        "\" alt=\"avatar\" class=\"avatar\">\n"
        "                <div class=\"user-info\">\n"
        "                    <span class=\"nickname\">"sv;
    append_escaped(out, author ? text_or_empty(author->username) : "", Escape::text);
    out +=
        "</span>\n"
        "                    <span class=\"time\">"sv;
    append_escaped(out, time_text(message.time), Escape::text);
    out +=
        "</span>\n"
        "                </div>\n"
        "            </div>\n"
        "            <div class=\"card-content\">\n"
        "                <p class=\"text\">"sv;
    append_escaped(out, text_or_empty(message.content), Escape::text);
    out += "</p>\n"sv;
    if (has_usable_image(message)) {
        out += "                <img src=\""sv;
        if (addresses) {
            append_escaped(out, (*addresses)(*message.images), Escape::attribute);
        } else {
            append_escaped(out, *message.images, Escape::attribute);
        }
        out += "\" alt=\"post-image\" class=\"card-image\">\n"sv;
    }
    out += "            </div>\n"sv;
    if (message.comment) {
        out +=
            "            <div class=\"card-footer\">\n"
            "                <span class=\"comments\">"sv;
        append_escaped(out, text_or_empty(message.comment->content), Escape::text);
        out +=
            "</span>\n"
            "            </div>\n"sv;
    } else {
        out += "            <div class=\"card-footer\"></div>\n"sv;
    }
    out += "        </div>\n"sv;
}

// The document, appended to `out`; `after_card` runs after each card.
void build_html(const std::vector<MessagePtr>& messages, std::string& out,
                const std::function<void()>& after_card, const PictureAddressMap* addresses) {
    out += kPageStart;
    for (const auto& message : messages) {
        if (!message) continue;
        append_card(out, *message, addresses);
        after_card();
    }
    out += kPageEnd;
}

std::optional<std::string> write_html(const ExportList& data, std::string_view title,
                                      std::string_view uin, std::string_view save_path,
                                      const PictureAddressMap* addresses,
                                      std::string_view extension) {
    const auto* messages = std::get_if<std::vector<MessagePtr>>(&data);
    if (!messages) {
        log("导出失败 只有消息列表可以导出为HTML", "ERROR");
        return std::nullopt;
    }
    return run_export(save_path, uin, title, extension, FailureReport::prefixed,
                      [messages, addresses](const std::string& path) {
                          ExportWriter writer(path);
                          build_html(
                              *messages, writer.buffer(), [&writer] { writer.drain_if_full(); },
                              addresses);
                          writer.finish();
                      });
}

}  // namespace

std::string html_text(const std::vector<MessagePtr>& messages) {
    std::string out;
    out.reserve(messages.size() * 1000);
    build_html(
        messages, out, [] {}, nullptr);
    return out;
}

std::optional<std::string> export_html(const ExportList& data, std::string_view title,
                                       std::string_view uin, std::string_view save_path) {
    return write_html(data, title, uin, save_path, nullptr, "html");
}

std::optional<std::string> export_html_mapped(const ExportList& data, std::string_view title,
                                              std::string_view uin, std::string_view save_path,
                                              const PictureAddressMap& addresses,
                                              std::string_view extension) {
    return write_html(data, title, uin, save_path, &addresses, extension);
}

}  // namespace kelpmoor
