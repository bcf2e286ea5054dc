// A list of the content store as cards, a page at a time: the header with the title and the
// export menu, two cards a row and at most three rows, and the pager with its jump field.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>

#include "output/result_lists.h"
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

  signals:
    // The path written, or an empty text when the export wrote nothing.
    void export_finished(const QString& path);

  private:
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
};

}  // namespace kelpmoor
