// A picture cut to a circle, with a text shown in its place while no picture covers it (a circle
// avatar whose content is the name).
#pragma once

#include <QImage>
#include <QWidget>

namespace kelpmoor::ui {

class CircleImage : public QWidget {
    Q_OBJECT
  public:
    CircleImage(int diameter, QWidget* parent = nullptr);

    void set_image(const QImage& image);  // a null image shows the fallback text
    void set_fallback_text(const QString& text);
    bool has_image() const { return !pixmap_.isNull(); }
    QString fallback_text() const { return fallback_text_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QPixmap pixmap_;
    QString fallback_text_;
};

}  // namespace kelpmoor::ui
