#include "cli/login_flow.h"

#include <memory>
#include <optional>
#include <string>

#include "cli/qr_picture.h"
#include "cli/terminal_qr.h"
#include "service/base64.h"
#include "service/qr_login.h"

namespace kelpmoor::cli {

namespace {

bool is_final(const std::string& status) {
    return status.find("已登录") != std::string::npos ||
           status.find("已拒绝") != std::string::npos || status.find("已失效") != std::string::npos;
}

std::optional<std::string> drawing_of(const std::string& png, const ConsoleStyle& style) {
    const auto image = decode_png_grey(png);
    if (!image) return std::nullopt;
    const auto payload = read_qr_payload(*image);
    if (!payload) return std::nullopt;
    const auto modules = encode_qr_modules(*payload);
    if (!modules) return std::nullopt;
    return render_half_blocks(*modules, style.colour ? QrInk::coloured : QrInk::light_glyphs);
}

// Draws the code of a base64 QR picture and saves the picture for an image viewer; what the
// terminal cannot show is left to the saved file, which lives as long as the returned object.
std::unique_ptr<TemporaryPicture> show_qr_code(const std::string& base64_picture,
                                               Console& console) {
    const auto png = base64_decode(base64_picture);
    if (!png) {
        console.error("二维码图片无法解码");
        return nullptr;
    }
    std::unique_ptr<TemporaryPicture> file;
    try {
        file = std::make_unique<TemporaryPicture>(*png);
    } catch (const std::exception& error) {
        console.error(error.what());
    }
    const auto drawing = drawing_of(*png, console.style());
    if (drawing) {
        console.block("请使用手机QQ扫码登录\n\n" + *drawing + "\n");
        if (file) console.block("二维码图片：" + file->path() + "\n");
    } else if (file) {
        console.block("请使用手机QQ扫码登录（终端无法显示二维码，请打开图片）：" + file->path() +
                      "\n");
    } else {
        console.error("无法显示二维码");
    }
    return file;
}

}  // namespace

LoginOutcome log_in_by_qr(SessionStore& session, ContentStore& store, const LoginSettings& settings,
                          Console& console, Interrupts& interrupts,
                          const std::function<void()>& post_login) {
    const auto picture = QR(session, interrupts.cancel());
    if (interrupts.requested()) return LoginOutcome::interrupted;
    if (!picture) {
        console.error("无法获取二维码，登录失败");
        return LoginOutcome::failed;
    }
    const auto shown = show_qr_code(*picture, console);

    std::string status = kStatusWaiting;
    console.info(status);
    // The status is shown before the long post-login sequence rather than after it.
    const auto announced_post_login = [&] {
        status = kStatusLoggedIn;
        console.info(status);
        post_login();
    };
    const auto deadline = std::chrono::steady_clock::now() + settings.timeout;
    while (true) {
        if (interrupts.requested()) return LoginOutcome::interrupted;
        const PollResult poll =
            update_qr_code_status(session, store, announced_post_login, interrupts.cancel());
        if (poll.status_text && *poll.status_text != status) {
            status = *poll.status_text;
            console.info(status);
        }
        if (poll.logged_in) return LoginOutcome::logged_in;
        if (interrupts.requested()) return LoginOutcome::interrupted;
        if (status == kStatusExpired) {
            console.error("二维码已失效，登录未完成。请重新运行以获取新的二维码。");
            return LoginOutcome::failed;
        }
        if (status == kStatusRefused) {
            console.error("手机上拒绝了本次登录，登录未完成。");
            return LoginOutcome::failed;
        }
        if (is_final(status)) {
            console.error("扫码已确认，但登录未能完成。");
            return LoginOutcome::failed;
        }
        if (std::chrono::steady_clock::now() + settings.poll_interval > deadline) {
            console.error("等待扫码超时，登录未完成。");
            return LoginOutcome::failed;
        }
        if (!interrupts.wait_for(settings.poll_interval)) return LoginOutcome::interrupted;
    }
}

}  // namespace kelpmoor::cli
