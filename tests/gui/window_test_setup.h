// What the window tests set up first. Each test program keeps its settings under a name of its
// own, so programs that run side by side never read each other's remembered folder or login.
#pragma once

#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace kelpmoor::testing {

// The feed page's path on the simulator, and how long a harvest in a window test may take.
inline constexpr const char* kFeedPath =
    "/proxy/domain/ic2.qzone.qq.com/cgi-bin/feeds/feeds2_html_pav_all";
inline constexpr int kHarvestTimeout = 60000;

// Settings in the test folder of Qt, under `program`'s own name.
inline void use_own_settings(const char* program) {
    QStandardPaths::setTestModeEnabled(true);
    QApplication::setOrganizationName("KelpmoorTest");
    QApplication::setApplicationName(program);
}

// Settings of its own, and `results` as the working folder, where the window puts its results.
inline bool prepare_window_test(const char* program, const QTemporaryDir& results) {
    use_own_settings(program);
    return results.isValid() && QDir::setCurrent(results.path());
}

}  // namespace kelpmoor::testing
