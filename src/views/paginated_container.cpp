/*
 * Shows a list of users or messages as pages of cards and exports the whole list on request. Page
 * turns, jumps and new search marks all end in update_page_info, which rebuilds the cards and
 * brings the label and buttons into line with current_page_. The constructor therefore creates the
 * content area and the pager before the first update. Exports work on copies of the list and
 * settings and report back through export_finished.
 */
#include "views/paginated_container.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

#include "model/log.h"
#include "model/paging.h"
#include "views/cards.h"
#include "views/material_icon.h"

namespace kelpmoor {
namespace {

// Together with kMaxRows this caps a page at 2 * 3 = 6 cards.
constexpr int kCardsPerRow = 2;
constexpr int kMaxRows = 3;

}  // namespace

PaginatedContainer::PaginatedContainer(ExportList data, int items_per_page, QString title,
                                       ViewEnvironment environment, QWidget* parent)
    : QWidget(parent),
      data_(std::move(data)),
      items_per_page_(effective_page_size(items_per_page)),
      title_(std::move(title)),
      environment_(std::move(environment)) {
    // The qualified name is needed because the member total_pages() hides the free function.
    // size() reads data_, as the parameter has been moved from by now.
    total_pages_ = kelpmoor::total_pages(size(), items_per_page_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(build_header());

    content_area_ = new QWidget;
    auto* content_layout = new QVBoxLayout(content_area_);
    content_layout->setContentsMargins(6, 6, 6, 6);
    content_layout->setSpacing(10);
    // Keeps a short page at the top instead of spreading it over the height.
    content_layout->setAlignment(Qt::AlignTop);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content_area_);
    layout->addWidget(scroll, 1);

    layout->addWidget(build_pager());
    // Needs the content layout, the page label and both page buttons, so it comes after they are
    // built.
    update_page_info();

    // PageUp/PageDown and Alt+Left/Right turn the pages, Ctrl+L goes to the jump field.
    const std::pair<QKeySequence, void (PaginatedContainer::*)()> keys[] = {
        {QKeySequence(Qt::Key_PageUp), &PaginatedContainer::previous_page},
        {QKeySequence(Qt::ALT | Qt::Key_Left), &PaginatedContainer::previous_page},
        {QKeySequence(Qt::Key_PageDown), &PaginatedContainer::next_page},
        {QKeySequence(Qt::ALT | Qt::Key_Right), &PaginatedContainer::next_page},
    };
    // A shortcut works while the window is active, not just while this widget has the focus, and
    // is deleted with this widget.
    for (const auto& [sequence, turn] : keys) {
        connect(new QShortcut(sequence, this), &QShortcut::activated, this, turn);
    }
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_L), this), &QShortcut::activated, this,
            [this] {
                page_input_->setFocus(Qt::ShortcutFocusReason);
                page_input_->selectAll();
            });
}

QWidget* PaginatedContainer::build_header() {
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    header_row_ = row;
    auto* title = new QLabel(title_);
    QFont font = title->font();
    font.setPixelSize(20);
    font.setBold(true);
    title->setFont(font);
    // offer_search inserts at index 2, counting this title as 0 and the stretch as 1, so a change
    // of order here moves the search field.
    row->addWidget(title);
    row->addStretch();
    row->addWidget(new QLabel("导出为"));

    export_button_ = new QToolButton;
    export_button_->setIcon(material_icon("send_and_archive", palette().color(QPalette::Text)));
    export_button_->setIconSize(QSize(24, 24));
    export_button_->setToolTip("导出为");
    export_button_->setPopupMode(QToolButton::InstantPopup);
    export_button_->setAutoRaise(true);
    auto* menu = new QMenu(export_button_);
    for (const ExportFormatInfo& info : export_formats()) {
        // The list does not change after construction, so a format that cannot take it is left out
        // of the menu once and for all.
        if (!format_takes(info.format, data_)) continue;
        connect(menu->addAction(info.menu_text), &QAction::triggered, this,
                [this, format = info.format] { run_export(format); });
    }
    export_button_->setMenu(menu);
    row->addWidget(export_button_);
    return header;
}

QWidget* PaginatedContainer::build_pager() {
    auto* pager = new QWidget;
    auto* row = new QHBoxLayout(pager);
    row->setSpacing(10);
    row->addStretch();
    prev_button_ = new QPushButton("<");
    prev_button_->setToolTip("上一页 (PageUp)");
    page_info_ = new QLabel;
    page_info_->setAlignment(Qt::AlignCenter);
    // As wide as the widest label of this list, so the pager does not move as pages change.
    const QString widest = QString("Page %1 of %1").arg(total_pages_);
    // arg() replaces both %1, so 12 pages are measured as "Page 12 of 12"; the 8 pixels are slack.
    page_info_->setMinimumWidth(page_info_->fontMetrics().horizontalAdvance(widest) + 8);
    next_button_ = new QPushButton(">");
    next_button_->setToolTip("下一页 (PageDown)");
    page_input_ = new QLineEdit;
    page_input_->setPlaceholderText("跳转到页数");
    page_input_->setFixedWidth(120);
    page_input_->setToolTip("跳转到页数 (Ctrl+L)");
    jump_button_ = new QPushButton("跳转");
    for (QPushButton* button : {prev_button_, next_button_, jump_button_}) {
        button->setProperty("kind", "elevated");
        button->setCursor(Qt::PointingHandCursor);
    }
    // The list type is spelled out because buttons, label and input field have different pointer
    // types.
    for (QWidget* widget : std::initializer_list<QWidget*>{prev_button_, page_info_, next_button_,
                                                           page_input_, jump_button_}) {
        row->addWidget(widget);
    }
    row->addStretch();
    connect(prev_button_, &QPushButton::clicked, this, &PaginatedContainer::previous_page);
    connect(next_button_, &QPushButton::clicked, this, &PaginatedContainer::next_page);
    connect(jump_button_, &QPushButton::clicked, this, &PaginatedContainer::jump_to_page);
    // Enter in the field and the jump button share one slot, so both get the same range check.
    connect(page_input_, &QLineEdit::returnPressed, this, &PaginatedContainer::jump_to_page);
    return pager;
}

std::size_t PaginatedContainer::size() const {
    return std::visit([](const auto& list) { return list.size(); }, data_);
}

QWidget* PaginatedContainer::card(std::size_t index) const {
    if (const auto* users = std::get_if<std::vector<UserPtr>>(&data_)) {
        return make_user_card(*(*users)[index], environment_);
    }
    // marks_ is empty until mark_matches is called; a message without an entry gets a null pointer
    // and so no marks.
    return make_message_card(std::get<std::vector<MessagePtr>>(data_)[index], environment_,
                             index < marks_.size() ? &marks_[index] : nullptr);
}

// Callers set current_page_ to a page in range first; this method does not check it.
void PaginatedContainer::update_page_info() {
    load_page_data();
    page_info_->setText(QString("Page %1 of %2").arg(current_page_).arg(total_pages_));
    // On a list of one page both buttons end up disabled.
    prev_button_->setEnabled(current_page_ != 1);
    next_button_->setEnabled(current_page_ != total_pages_);
    update();
}

void PaginatedContainer::load_page_data() {
    // Deletes the old cards at once and takes them out of the layout; on the first call the
    // pointer is null, which delete accepts. As the cards go immediately, a card must not turn the
    // page from inside its own event handler.
    delete rows_;
    rows_ = new QWidget;
    auto* rows_layout = new QVBoxLayout(rows_);
    rows_layout->setContentsMargins(0, 0, 0, 0);
    rows_layout->setSpacing(10);

    const PageSlice page = page_slice(size(), items_per_page_, current_page_);
    QHBoxLayout* row = nullptr;
    int full_rows = 0;
    // Five entries fill two rows of two and leave the fifth in an open row, which is added after
    // the loop.
    for (std::size_t index = page.begin; index < page.end && full_rows < kMaxRows; ++index) {
        if (!row) {
            row = new QHBoxLayout;
            row->setSpacing(10);
        }
        row->addWidget(card(index), 1);
        // A full row goes into the layout here and the pointer is cleared, so the next card starts
        // a new row and the code after the loop does not add this one again.
        if (row->count() == kCardsPerRow) {
            rows_layout->addLayout(row);
            row = nullptr;
            ++full_rows;
        }
    }
    if (row) rows_layout->addLayout(row);
    if (page.begin == page.end) rows_layout->addWidget(new QLabel("没有更多数据了"));
    // The layout makes content_area_ the parent of the new rows, so they are freed with it if no
    // further page change comes.
    content_area_->layout()->addWidget(rows_);
}

void PaginatedContainer::next_page() {
    // The shortcuts call this even when the button is disabled, so the bound has to be tested here
    // too.
    if (current_page_ < total_pages_) {
        ++current_page_;
        update_page_info();
    }
}

void PaginatedContainer::previous_page() {
    if (current_page_ > 1) {
        --current_page_;
        update_page_info();
    }
}

void PaginatedContainer::jump_to_page() {
    const std::optional<std::int64_t> page = read_page_number(page_input_->text().toStdString());
    // The range is tested on the 64-bit value before it is narrowed to int, so a huge number
    // cannot wrap round to a valid page. Bad input leaves the page as it is.
    if (!page || *page < 1 || *page > total_pages_) {
        log("请输入有效的页码。", "ERROR");
        return;
    }
    current_page_ = static_cast<int>(*page);
    update_page_info();
}

// Hands `write` to the export service with copies of the list, title, login and save path, so the
// job reads nothing from the widget while the user goes on using it.
template <class Write>
void PaginatedContainer::run_writer(Write write) {
    // Without services nothing is written and export_finished is not emitted.
    if (!environment_.services) return;
    environment_.services->exports.run(
        this,
        [write = std::move(write), data = data_, title = title_.toStdString(),
         uin = environment_.login_uin, save_path = environment_.save_path] {
            // A writer that returns nothing is turned into an empty path, so the completion
            // callback can pass both outcomes on in the same signal.
            return write(data, title, uin, save_path).value_or("");
        },
        [](PaginatedContainer& view, const std::string& path) {
            emit view.export_finished(QString::fromStdString(path));
        });
}

void PaginatedContainer::run_export(ExportFormat format) {
    run_writer([format](const ExportList& data, const std::string& title, const std::string& uin,
                        const std::string& save_path) {
        return export_list(format, data, title, uin, save_path);
    });
}

void PaginatedContainer::add_export(const QString& menu_text, ListWriter write) {
    // Whether the list suits HTML export decides if the entry is offered; otherwise the call does
    // nothing.
    if (!format_takes(ExportFormat::html, data_)) return;
    connect(export_button_->menu()->addAction(menu_text), &QAction::triggered, this,
            [this, write = std::move(write)] { run_writer(write); });
}

void PaginatedContainer::offer_search(std::function<void(const QString& query)> search) {
    // A second call is ignored, so the first search handler stays connected.
    if (search_) return;
    search_ = new SearchField;
    search_->setMaximumWidth(320);
    connect(search_, &SearchField::search_requested, this, std::move(search));
    // Between the title and the export menu.
    header_row_->insertWidget(2, search_, 1);
}

void PaginatedContainer::mark_matches(std::vector<MessageMarks> marks) {
    // Marks are matched to messages by list index, so their order must follow data_. The current
    // page is kept and only redrawn.
    marks_ = std::move(marks);
    update_page_info();
}

}  // namespace kelpmoor
