// The summary dashboard: greeting card, interaction card, first own post with the quote of the
// day, the interaction ranking and a chart of activity per year. It shows the figures of its build
// time; the quote and the pictures fill in when they arrive, the other parts one a frame later.
#pragma once

#include <QChart>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "gui/dashboard_data.h"
#include "gui/remote_picture.h"
#include "views/search_field.h"

namespace kelpmoor::ui {

struct DashboardActions {
    std::function<void()> open_qzone;     // "空间网页版"
    std::function<void()> open_folder;    // "打开文件夹"
    std::function<void()> harvest_again;  // "重新获取内容"
    // "只获取新内容", beside "重新获取内容"; the dashboard shows it only when set.
    std::function<void()> harvest_new;
    std::function<void()> explain_login;  // "保存登录状态"
    std::function<void()> save_pictures;  // "保存全部图片"
    ImageLoader* images = nullptr;        // the avatars; none load without it
    // Searches the account's local backup; when set, the dashboard shows a search field.
    std::function<void(const QString& query)> search;
};

class Dashboard : public QWidget {
    Q_OBJECT
  public:
    Dashboard(const DashboardData& data, DashboardActions actions, QWidget* parent = nullptr);
    ~Dashboard() override;

    void set_quote(const QString& quote, const QString& source);

    // The quote line; empty until both the quote and the second row are there.
    QString quote_text() const;
    // Every part is built: the parts below the greeting card follow one a frame.
    bool complete() const { return complete_; }
    // The six lines of the interaction card, title first, as plain text.
    QStringList interaction_lines() const;
    // The ranking rows as plain text ("1. @name 交互3次").
    QStringList ranking_rows() const;
    QPushButton* button(const QString& label) const;
    const RemotePicture* avatar() const { return avatar_; }
    // The search field; none when there is no backup to search.
    SearchField* search_field() const { return search_; }

  private:
    QWidget* greeting_card(const DashboardData& data, QWidget* parent);
    QWidget* interaction_card(const DashboardData& data, QWidget* parent);
    QWidget* first_post_block(const DashboardData& data, QWidget* parent);
    QWidget* ranking_card(QWidget* parent);
    // The ranking's next `count` rows.
    void add_ranking_rows(std::size_t count);
    // The ranking's next few rows; while rows remain, the next part adds more of them.
    void add_ranking_part();
    void build_next_part();

    DashboardActions actions_;
    DashboardData data_;
    std::deque<std::function<void()>> parts_;  // the parts still to build, in order
    RemotePicture* avatar_ = nullptr;
    SearchField* search_ = nullptr;
    QGridLayout* first_row_ = nullptr;
    QGridLayout* second_row_ = nullptr;
    QVBoxLayout* ranking_column_ = nullptr;
    QWidget* chart_slot_ = nullptr;
    std::unique_ptr<QChart> chart_;  // built a turn before its view takes it
    QLabel* quote_ = nullptr;
    QString pending_quote_;
    bool complete_ = false;
    QStringList interaction_lines_;
    QStringList ranking_rows_;
    std::vector<QPushButton*> buttons_;
};

}  // namespace kelpmoor::ui
