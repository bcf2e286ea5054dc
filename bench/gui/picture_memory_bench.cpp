// The picture loader's memory around two hostile pictures, each served over loopback and asked
// for as a view would: a PNG of 49 MB and a small JPEG whose header declares 30000 × 30000
// pixels. Prints the process's peak and resident memory before and after each picture.
#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QTimer>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "gui/image_loader.h"
#include "loopback_server.h"

namespace kelpmoor {
namespace {

// A field of /proc/self/status in kB ("VmRSS", "VmHWM").
long status_kb(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    }
    return -1;
}

// Starts the peak ("VmHWM") again from the present resident size.
bool reset_peak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    return static_cast<bool>(clear.flush());
}

// Noise does not compress: 4140 × 4140 RGB stored without compression is a PNG of 49 MB.
std::string noise_png() {
    QImage image(4140, 4140, QImage::Format_RGB888);
    std::mt19937 random(7);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        for (int i = 0; i < image.bytesPerLine() / 4; ++i) row[i] = random();
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG", 100);
    return bytes.toStdString();
}

// A 16 × 16 JPEG whose frame header then declares 30000 × 30000 pixels.
std::string jpeg_declaring_30000() {
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::gray);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    const qsizetype frame = bytes.indexOf(QByteArray("\xFF\xC0", 2));
    for (const qsizetype at : {frame + 5, frame + 7}) {
        bytes[at] = static_cast<char>(30000 >> 8);
        bytes[at + 1] = static_cast<char>(30000 & 0xFF);
    }
    return bytes.toStdString();
}

}  // namespace
}  // namespace kelpmoor

int main(int argc, char** argv) {
    using namespace kelpmoor;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::string png = noise_png();
    const std::string jpeg = jpeg_declaring_30000();
    fixtures::LoopbackServer server;
    server.server().Get("/big.png", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(png, "image/png");
    });
    server.server().Get("/huge.jpg", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(jpeg, "image/jpeg");
    });
    server.start();

    ImageLoader loader;
    const int owner = 0;
    std::printf("PNG body %.1f MB, JPEG body %zu bytes\n", png.size() / 1048576.0, jpeg.size());
    for (const char* path : {"/big.png", "/huge.jpg"}) {
        const QString url = QString::fromStdString(server.root() + path);
        if (!reset_peak()) std::printf("peak cannot be reset here\n");
        const long start = status_kb("VmRSS");
        loader.request(url, &owner);
        QTimer wake;
        wake.start(50);
        QElapsedTimer clock;
        clock.start();
        while (loader.pixmap(url).isNull() && !loader.failed(url) && clock.elapsed() < 120000) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        loader.release_all(&owner);
        const long peak = status_kb("VmHWM");
        const long after = status_kb("VmRSS");
        std::printf("%-9s %-7s start %4ld MB, peak %4ld MB, after %4ld MB (%+ld MB)\n", path,
                    loader.failed(url) ? "refused" : "shown", start / 1024, peak / 1024,
                    after / 1024, (after - start) / 1024);
    }
    return 0;
}
