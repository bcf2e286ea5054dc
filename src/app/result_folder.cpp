/*
 * Decides which folder serves as the result base and checks that it can be written. A folder the
 * user picks goes through use_result_folder, which applies it and stores it under one settings
 * key; use_remembered_result_folder reads that key back. unwritable_result_base checks whichever
 * base is then in force.
 */
#include "app/result_folder.h"

#include <QFileDialog>
#include <filesystem>
#include <system_error>

#include "app/client_storage.h"
#include "output/result_dir.h"
#include "output/utf8_path.h"

namespace kelpmoor::ui {
namespace {

constexpr const char* kResultFolderKey = "result_base_folder";

bool writable(const std::filesystem::path& folder) {
    std::error_code error;
    // A base that is not there yet is made inside its parent.
    if (!std::filesystem::exists(folder, error)) return may_write_in(folder.parent_path());
    return may_write_in(folder);
}

}  // namespace

void choose_folder_in_dialog(QWidget* parent, std::function<void(const QString& folder)> chosen) {
    auto* dialog = new QFileDialog(parent, "选择保存结果的文件夹");
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    // Nothing else frees the dialog once it is closed, since open() returns at once.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                     [chosen = std::move(chosen)](const QString& folder) { chosen(folder); });
    dialog->open();
}

void use_remembered_result_folder() {
    const QString folder = client_value(kResultFolderKey).toString();
    if (folder.isEmpty()) return;
    const std::filesystem::path base = native_path(folder.toStdString());
    std::error_code error;
    // Stricter than use_result_folder: the folder must already exist. One that is missing now is
    // skipped but stays stored, so a later start tries it again.
    if (std::filesystem::is_directory(base, error) && may_write_in(base)) choose_result_base(base);
}

bool use_result_folder(const QString& folder) {
    const std::filesystem::path base = native_path(folder.toStdString());
    // Both checks come before any change, so a refused folder leaves the base and the stored
    // setting as they were.
    if (folder.isEmpty() || !writable(base)) return false;
    choose_result_base(base);
    store_client_value(kResultFolderKey, folder);
    return true;
}

std::optional<QString> unwritable_result_base() {
    try {
        const std::filesystem::path base = result_base_dir(current_dir_environment());
        if (writable(base)) return std::nullopt;
        return QString::fromStdString(path_text(base));
    } catch (const std::exception& error) {
        // When the base cannot be determined, the exception's message is returned in place of a
        // path.
        return QString::fromStdString(error.what());
    }
}

}  // namespace kelpmoor::ui
