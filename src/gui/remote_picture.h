// A picture from an address, shown through the image loader in a shape: a neutral placeholder
// of the final size while it loads, and a box saying "加载失败" when it could not be loaded; where
// a fallback text is set (a round avatar shows the name), the text instead. A local picture (the
// logo) may take its place.
#pragma once

#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace kelpmoor {

class ImageLoader;

class RemotePicture : public QWidget {
    Q_OBJECT
  public:
    enum class Shape {
        rounded_box,  // a fixed box, the picture fitted to its width, corners rounded
        circle,       // a fixed square, the picture covering it, cut to a circle
        fit_height,   // a fixed height, the width following the picture's proportions
    };

    // An empty `url` shows the placeholder only. `images` may be null (nothing loads).
    RemotePicture(ImageLoader* images, const QString& url, Shape shape, QSize size,
                  QWidget* parent = nullptr);
    ~RemotePicture() override;

    // Shows the picture at `url` once it is loaded; what is shown stays until then.
    void set_url(const QString& url);
    // Shows `picture` in the shape, in place of any address.
    void set_picture(const QPixmap& picture);
    void set_fallback_text(const QString& text);

    const QString& url() const { return url_; }
    bool loaded() const { return !shown_.isNull(); }
    bool has_image() const { return loaded(); }
    const QString& fallback_text() const { return fallback_text_; }
    // The picture could not be loaded: the box says so, and `retry` asks for it again.
    bool failed() const;
    void retry();
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void take_picture();
    void show_picture(const QPixmap& source);

    // A page may go after the window's loader; the guard then turns its release into nothing.
    QPointer<ImageLoader> images_;
    QString url_;
    Shape shape_;
    QSize size_;
    QString fallback_text_;
    QPixmap shown_;  // scaled and cut to the shape
};

}  // namespace kelpmoor
