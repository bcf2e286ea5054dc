// The rig of the window tests that drive a whole window: the simulator and a window pointed at
// it, both gone at the end of a test.
#pragma once

#include <QTest>
#include <chrono>
#include <memory>
#include <utility>

#include "app/main_window.h"
#include "login/login_page.h"
#include "qzone_sim.h"
#include "service/service_addresses.h"
#include "views/dashboard.h"

namespace kelpmoor::testing {

struct WindowRig {
    // The window polls the login every 50 ms unless `window_options` says otherwise.
    explicit WindowRig(
        sim::SimOptions options = {},
        ui::WindowOptions window_options = ui::WindowOptions{std::chrono::milliseconds(50)})
        : simulator(std::move(options)) {
        simulator.start();
        set_service_root(simulator.root());
        window = std::make_unique<ui::MainWindow>(std::move(window_options));
        window->show();
    }
    ~WindowRig() {
        window.reset();
        set_service_root("");
    }
    WindowRig(const WindowRig&) = delete;
    WindowRig& operator=(const WindowRig&) = delete;

    ui::LoginPage* login_page() const { return qobject_cast<ui::LoginPage*>(window->content()); }
    ui::Dashboard* dashboard() const { return qobject_cast<ui::Dashboard*>(window->content()); }
    void press(ui::Route route) const {
        QTest::mouseClick(window->tabs()->button(route), Qt::LeftButton);
    }
    ContentData store() const { return window->session().content_store().snapshot(); }

    sim::Simulator simulator;
    std::unique_ptr<ui::MainWindow> window;
};

}  // namespace kelpmoor::testing
