// A label for a person's name: plain text over at most a few lines, the last one elided, with the
// whole name in the tooltip whenever it does not fit. Its text() stays the whole name.
#pragma once

#include <QLabel>

namespace kelpmoor::ui {

class NameLabel : public QLabel {
    Q_OBJECT
  public:
    explicit NameLabel(const QString& name = {}, int max_lines = 2, QWidget* parent = nullptr);

    void set_name(const QString& name);
    // The lines drawn at the present width, the last one elided where the name is longer.
    QStringList shown_lines() const;
    bool elided() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    QStringList lines_at(int width) const;
    void update_tooltip();

    int max_lines_;
};

}  // namespace kelpmoor::ui
