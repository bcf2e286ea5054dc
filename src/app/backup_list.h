// "打开本地备份" on the start page: one button per archive found in the result directory, with
// its account, nickname, last harvest's date and outcome and item count.
#pragma once

#include <QPushButton>
#include <QWidget>
#include <string>
#include <vector>

#include "archive/archive_catalog.h"

namespace kelpmoor::ui {

inline constexpr const char* kOpenBackupTitle = "打开本地备份";

// When a harvest ended (or, cut off, started), to the second; empty when the archive says neither.
std::string harvest_time_text(const HarvestRun& run);

// The line that describes an archive on its button ("123456  昵称  2026-12-18 12:00 完整  42 条").
QString backup_line(const FoundArchive& found);

class BackupList : public QWidget {
    Q_OBJECT
  public:
    explicit BackupList(const std::vector<FoundArchive>& archives, QWidget* parent = nullptr);

    const std::vector<QPushButton*>& buttons() const { return buttons_; }

  signals:
    void open_requested(const QString& path);

  private:
    std::vector<QPushButton*> buttons_;
};

}  // namespace kelpmoor::ui
