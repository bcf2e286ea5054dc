// The harvest's progress on the taskbar: the taskbar list on Windows, the Unity launcher entry
// over the D-Bus session bus on Linux (nothing when there is no session bus), nothing elsewhere.
#pragma once

#include <QWidget>
#include <memory>

namespace kelpmoor::ui {

class TaskbarProgress {
  public:
    explicit TaskbarProgress(QWidget* window);
    ~TaskbarProgress();
    TaskbarProgress(const TaskbarProgress&) = delete;
    TaskbarProgress& operator=(const TaskbarProgress&) = delete;

    void set_progress(double fraction);  // 0 to 1
    void clear();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kelpmoor::ui
