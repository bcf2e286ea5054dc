/*
 * Gets a QR code from the session, shows it and blocks in the poll loop, then turns the loop's end
 * and the ticket's last status into a LoginResult. Showing the code has two independent ways, a
 * terminal drawing and a picture file, and either one is enough to go on. Whatever harvest result
 * the polls brought is passed on with failures too.
 */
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

// Reads the payload out of the picture and encodes it afresh, so the drawing is made from modules
// and not from scaled pixels. Nothing is returned as soon as one step fails, and the caller falls
// back to the file.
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
        // Without a file the drawing may still do, so the error is shown and the work goes on.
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

LoginResult log_in_by_qr(LoginSession& login, const LoginSettings& settings, Console& console,
                         SessionObserver& observer) {
    const QrCode code = login.start_login();
    // The ticket can end while the code is being fetched; this is checked first so that an
    // interrupt is not reported as a failure.
    if (code.ticket.ended()) return {LoginOutcome::interrupted, std::nullopt};
    if (!code.picture_base64) {
        console.error("无法获取二维码，登录失败");
        return {LoginOutcome::failed, std::nullopt};
    }
    // Held until this function returns, so the picture file stays available during the polling.
    const auto shown = show_qr_code(*code.picture_base64, console);
    observer.status_changed(code.ticket.status_text());

    PollLoopOptions options;
    options.interval = settings.poll_interval;
    // The time starts once the code is on screen. With the defaults, 300 s at 2 s between polls
    // allows about 150 polls.
    options.deadline = std::chrono::steady_clock::now() + settings.timeout;
    options.log_status = false;  // the observer shows each change
    const PollLoopResult polls = login.run_poll_loop(code.ticket, observer, options);
    switch (polls.end) {
        case PollLoopEnd::superseded:
            return {LoginOutcome::interrupted, polls.harvest};
        case PollLoopEnd::deadline:
            console.error("等待扫码超时，登录未完成。");
            return {LoginOutcome::failed, polls.harvest};
        case PollLoopEnd::final_status:
            break;
    }
    // A final status can still be a failure: expired and refused have their own messages, and the
    // session's own state decides the rest.
    const std::string status = code.ticket.status_text();
    if (status == kStatusExpired) {
        console.error("二维码已失效，登录未完成。请重新运行以获取新的二维码。");
        return {LoginOutcome::failed, polls.harvest};
    }
    if (status == kStatusRefused) {
        console.error("手机上拒绝了本次登录，登录未完成。");
        return {LoginOutcome::failed, polls.harvest};
    }
    if (!login.logged_in()) {
        console.error("扫码已确认，但登录未能完成。");
        return {LoginOutcome::failed, polls.harvest};
    }
    return {LoginOutcome::logged_in, polls.harvest};
}

}  // namespace kelpmoor::cli
