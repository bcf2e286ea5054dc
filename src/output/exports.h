// The four export formats of a list: JSON, Markdown, an XLSX workbook and an HTML page of cards.
// Each writes "{save_path}/{uin}_{title}_data.{extension}", reports on the status line and
// returns the path it wrote, or nothing when it wrote no file.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "model/records.h"
#include "output/export_file.h"

namespace kelpmoor {

// A list of one kind of record, as a list view holds it.
using ExportList = std::variant<std::vector<UserPtr>, std::vector<MessagePtr>>;

std::optional<std::string> export_json(const ExportList& data, std::string_view title,
                                       std::string_view uin, std::string_view save_path);
std::optional<std::string> export_markdown(const ExportList& data, std::string_view title,
                                           std::string_view uin, std::string_view save_path);
std::optional<std::string> export_excel(const ExportList& data, std::string_view title,
                                        std::string_view uin, std::string_view save_path);
// The address a page shows a picture from, given the picture's own address.
using PictureAddressMap = std::function<std::string(std::string address)>;

// Only lists of messages become a page; a list of users is refused.
std::optional<std::string> export_html(const ExportList& data, std::string_view title,
                                       std::string_view uin, std::string_view save_path);

// The address a page shows a picture from, given the picture's own address.
using PictureAddressMap = std::function<std::string(std::string address)>;

// The HTML export with every picture (avatars and post pictures) shown from the address that
// `addresses` maps it to, written as "{save_path}/{uin}_{title}_data.{extension}".
std::optional<std::string> export_html_mapped(const ExportList& data, std::string_view title,
                                              std::string_view uin, std::string_view save_path,
                                              const PictureAddressMap& addresses,
                                              std::string_view extension);

// The documents as they are written, with LF line breaks.
std::string json_text(const ExportList& data);
std::string markdown_text(const ExportList& data, std::string_view title);
std::string html_text(const std::vector<MessagePtr>& messages);

// The HTML page around its cards: its head with the style sheet, and its close.
struct HtmlFrame {
    std::string_view start;
    std::string_view end;
};
HtmlFrame html_frame();

}  // namespace kelpmoor
