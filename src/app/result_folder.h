// The result folder: whether the one in use can be written, and the folder the user chooses
// instead, remembered in the client settings for the next start.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

namespace kelpmoor::ui {

// Asks the user for a folder and calls `chosen` with it; never when the user cancels. The window
// takes one, so that tests answer in place of a dialog.
using FolderChooser =
    std::function<void(QWidget* parent, std::function<void(const QString& folder)> chosen)>;

// A folder dialog over `parent` that does not block the event loop.
void choose_folder_in_dialog(QWidget* parent, std::function<void(const QString& folder)> chosen);

// Makes the folder chosen at an earlier start the result base, while it is there and can be
// written.
void use_remembered_result_folder();
// Makes `folder` the result base and remembers it; false, changing nothing, when it cannot be
// written.
bool use_result_folder(const QString& folder);

// The result base in use, when the process cannot create files in it; nothing when it can.
// Reads the file system, so it runs off the UI thread.
std::optional<QString> unwritable_result_base();

}  // namespace kelpmoor::ui
