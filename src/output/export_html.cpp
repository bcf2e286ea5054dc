// The HTML export: one self-contained page with a card per message and an embedded style sheet.
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "model/log.h"
#include "output/batched_text.h"
#include "output/export_run.h"
#include "output/exports.h"
#include "output/text_runs.h"
#include "output/text_sink.h"
#include "service/service_addresses.h"

namespace kelpmoor {
namespace {

using namespace std::string_view_literals;

// Everything up to the first card. It leaves the html, body and card-container elements open, so
// it has to stay in step with kPageEnd, which closes exactly these three. The text ends with a
// line break, so the first card starts on its own line.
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

// Where a value lands in the page. It is a template argument of append_escaped, so table and byte
// set are chosen at compile time.
enum class Escape { text, attribute };

// What an ASCII byte becomes in text and in an attribute value, empty when it stays as it is.
struct References {
    std::array<std::string_view, 128> text{};
    std::array<std::string_view, 128> attribute{};
};

// Both tables are filled at compile time and indexed by the byte itself, so only bytes below 128
// may be looked up. The double quote is replaced in attributes alone, because it delimits every
// attribute value the cards write.
constexpr References kReferences = [] {
    References references;
    for (auto* table : {&references.text, &references.attribute}) {
        (*table)['&'] = "&amp;";
        (*table)['<'] = "&lt;";
        (*table)['>'] = "&gt;";
    }
    references.attribute['"'] = "&quot;";
    return references;
}();

// Each set has to name exactly the bytes with an entry in its table. A byte listed here without an
// entry would vanish from the output, and one with an entry but not listed would go out raw. The
// number after the bytes is how many are listed.
constexpr text_runs::ByteSet kTextReferenced{{'&', '<', '>'}, 3};
constexpr text_runs::ByteSet kAttributeReferenced{{'&', '<', '>', '"'}, 4};

// Copies the bytes between references a run at a time.
template <Escape escape>
void append_escaped(TextSink& out, std::string_view value) {
    // It has to be constexpr because find_first takes the set as a template argument.
    constexpr auto referenced =
        escape == Escape::attribute ? kAttributeReferenced : kTextReferenced;
    const auto& table = escape == Escape::attribute ? kReferences.attribute : kReferences.text;
    // Bytes are read as unsigned so that they can index the table; a plain char may be negative.
    const auto* p = reinterpret_cast<const unsigned char*>(value.data());
    const auto* const end = p + value.size();
    // For "a<b" as text, the first pass writes "a" and "&lt;" and steps past the sign; the second
    // finds nothing more, writes "b" and returns. The run is written before the end check, so the
    // tail after the last reference is not lost. An empty value leaves on the first pass.
    for (;;) {
        const unsigned char* const found = text_runs::find_first<referenced>(p, end);
        out.append({reinterpret_cast<const char*>(p), static_cast<std::size_t>(found - p)});
        if (found == end) return;
        out.append(table[*found]);
        p = found + 1;
    }
}

// The view points into the optional's own string, so the record must outlive its use. A missing
// text and an empty one look the same in the page.
std::string_view text_or_empty(const std::optional<std::string>& text) {
    return text ? std::string_view(*text) : std::string_view();
}

// Writes the cards one after another. With `addresses`, every picture is shown from the address
// it maps to.
class CardWriter {
  public:
    // Neither argument is copied, so both must outlive the writer. A null `addresses` means
    // pictures keep their own addresses.
    CardWriter(const AddressAround& avatar, const PictureAddressMap* addresses)
        : avatar_(avatar), addresses_(addresses) {}

    // A message without an author gets an empty name and an empty avatar address.
    void append(TextSink& out, const Message& message) {
        const User* author = message.user.get();
        out.append(
            "        <div class=\"card\">\n"
            "            <div class=\"card-header\">\n"
            "                <img src=\""sv);
        if (author) {
            // The buffer still holds the previous author's address, and the next call adds to its
            // end. The address is put together raw and escaped as a whole afterwards, so a map
            // sees it without references.
            scratch_.clear();
            avatar_.append(scratch_, author->uin);
            append_picture_address(out, scratch_);
        }
        out.append(
            "\" alt=\"avatar\" class=\"avatar\">\n"
            "                <div class=\"user-info\">\n"
            "                    <span class=\"nickname\">"sv);
        if (author) append_escaped<Escape::text>(out, text_or_empty(author->username));
        out.append(
            "</span>\n"
            "                    <span class=\"time\">"sv);
        append_time_text(out, message.time);  // digits and separators only
        out.append(
            "</span>\n"
            "                </div>\n"
            "            </div>\n"
            "            <div class=\"card-content\">\n"
            "                <p class=\"text\">"sv);
        append_escaped<Escape::text>(out, text_or_empty(message.content));
        out.append("</p>\n"sv);
        // The dereference below depends on this check; a message that fails it gets no img element
        // at all.
        if (has_usable_image(message)) {
            out.append("                <img src=\""sv);
            append_picture_address(out, *message.images);
            out.append("\" alt=\"post-image\" class=\"card-image\">\n"sv);
        }
        out.append("            </div>\n"sv);
        // Both branches write a footer and also close the card's own div, opened at the top of
        // this method, so a change to the nesting must be made in both. A comment without content
        // still gets its empty span.
        if (message.comment) {
            out.append(
                "            <div class=\"card-footer\">\n"
                "                <span class=\"comments\">"sv);
            append_escaped<Escape::text>(out, text_or_empty(message.comment->content));
            out.append(
                "</span>\n"
                "            </div>\n"
                "        </div>\n"sv);
        } else {
            out.append(
                "            <div class=\"card-footer\"></div>\n"
                "        </div>\n"sv);
        }
    }

  private:
    // Mapping comes before escaping, so the map's result is escaped too and cannot end the src
    // attribute early.
    void append_picture_address(TextSink& out, const std::string& address) const {
        if (addresses_) {
            append_escaped<Escape::attribute>(out, (*addresses_)(address));
        } else {
            append_escaped<Escape::attribute>(out, address);
        }
    }

    const AddressAround& avatar_;
    const PictureAddressMap* addresses_;
    // An avatar address being put together, reused from card to card. It makes a writer unfit for
    // sharing between threads.
    std::string scratch_;
};

// The cards are formatted in batches on several threads, unless the pictures' addresses are
// mapped: a map may look the pictures up in a store made for one thread.
void build_html(const std::vector<MessagePtr>& messages, TextSink& out,
                const PictureAddressMap* addresses = nullptr) {
    out.append(kPageStart);
    const AddressAround avatar = avatar_address_around();  // read once for the whole list
    // Handles the half-open range from `begin` to `end`. Each call makes its own CardWriter, so
    // batches running side by side share only data they read. Null entries are skipped and leave
    // no gap in the page.
    const auto cards = [&](TextSink& sink, std::size_t begin, std::size_t end) {
        CardWriter writer(avatar, addresses);
        for (std::size_t i = begin; i < end; ++i) {
            if (messages[i]) writer.append(sink, *messages[i]);
        }
    };
    if (addresses) {
        cards(out, 0, messages.size());
    } else {
        format_in_batches(messages.size(), out, cards);
    }
    out.append(kPageEnd);
}

std::optional<std::string> write_html(const ExportList& data, std::string_view title,
                                      std::string_view uin, std::string_view save_path,
                                      const PictureAddressMap* addresses,
                                      std::string_view extension) {
    // Yields null when the list holds users. That case ends here, before any path is formed or
    // file created.
    const auto* messages = std::get_if<std::vector<MessagePtr>>(&data);
    if (!messages) {
        log("导出失败 只有消息列表可以导出为HTML", "ERROR");
        return std::nullopt;
    }
    return run_export(save_path, uin, title, extension, FailureReport::prefixed,
                      [messages, addresses](const std::string& path) {
                          // If build_html throws, the writer is destroyed without `finish`, the
                          // target stays as it was, and run_export logs the error.
                          ExportWriter writer(path);
                          build_html(*messages, writer, addresses);
                          writer.finish();
                      });
}

}  // namespace

HtmlFrame html_frame() {
    // Both views refer to string literals and stay valid for the whole run of the program.
    return {kPageStart, kPageEnd};
}

std::string html_text(const std::vector<MessagePtr>& messages) {
    std::string out;
    {
        // The inner scope ends the sink before `out` is returned.
        StringSink sink(out);
        build_html(messages, sink);
    }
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
    // The pointer is used only during this call. An empty std::function still counts as a map
    // here: calling it throws std::bad_function_call, which run_export reports as a failed export.
    return write_html(data, title, uin, save_path, &addresses, extension);
}

}  // namespace kelpmoor
