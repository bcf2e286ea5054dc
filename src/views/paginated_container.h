// A list of the content store as cards, a page at a time: the header with the title and the
// export menu, two cards a row and at most three rows, and the pager with its jump field.
#pragma once

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "output/result_lists.h"
#include "views/marked_text.h"
#include "views/search_field.h"
#include "views/view_environment.h"

namespace kelpmoor {

class PaginatedContainer : public QWidget {
    Q_OBJECT
  public:
    // `data` holds only users or only messages; a page size below 1 counts as 1. Shows page 1.
    PaginatedContainer(ExportList data, int items_per_page, QString title,
                       ViewEnvironment environment, QWidget* parent = nullptr);

    int current_page() const { return current_page_; }
    int total_pages() const { return total_pages_; }
    const QString& title() const { return title_; }

    QWidget* content_area() const { return content_area_; }
    QLabel* page_info() const { return page_info_; }
    QLineEdit* page_input() const { return page_input_; }
    QPushButton* prev_button() const { return prev_button_; }
    QPushButton* next_button() const { return next_button_; }
    QPushButton* jump_button() const { return jump_button_; }
    QToolButton* export_button() const { return export_button_; }

    void next_page();
    void previous_page();
    void jump_to_page();

    // Writes the whole list in `format` off the UI thread; the export reports on the status line.
    void run_export(ExportFormat format);

    // A further export of a list of messages, offered below the others where the HTML export
    // is: `write` runs off the UI thread as the others do and returns the path written, or
    // nothing after it has reported why not.
    using ListWriter = std::function<std::optional<std::string>(
        const ExportList& data, const std::string& title, const std::string& uin,
        const std::string& save_path)>;
    void add_export(const QString& menu_text, ListWriter write);

    // Shows a search field in the header; Enter in it hands the query to `search`.
    void offer_search(std::function<void(const QString& query)> search);
    SearchField* search_field() const { return search_; }

    // Highlights the places a search matched, one entry for each message of the list; the page
    // shown is built anew.
    void mark_matches(std::vector<MessageMarks> marks);

  signals:
    // The path written, or an empty text when the export wrote nothing.
    void export_finished(const QString& path);

  private:
    template <class Write>
    void run_writer(Write write);
    QWidget* build_header();
    QWidget* build_pager();
    void update_page_info();
    void load_page_data();
    QWidget* card(std::size_t index) const;
    std::size_t size() const;

    ExportList data_;
    int items_per_page_;
    QString title_;
    ViewEnvironment environment_;
    std::vector<MessageMarks> marks_;
    int current_page_ = 1;
    int total_pages_ = 0;

    QWidget* content_area_ = nullptr;
    QWidget* rows_ = nullptr;
    QLabel* page_info_ = nullptr;
    QLineEdit* page_input_ = nullptr;
    QPushButton* prev_button_ = nullptr;
    QPushButton* next_button_ = nullptr;
    QPushButton* jump_button_ = nullptr;
    QToolButton* export_button_ = nullptr;
    QHBoxLayout* header_row_ = nullptr;
    SearchField* search_ = nullptr;
};

}  // namespace kelpmoor
