// Small widgets the windows share: a plain panel that groups controls, a clickable link label
// and an up-down arrow pair that is not tied to a number.
#pragma once

#include <QFrame>
#include <QLabel>
#include <QWidget>

class QToolButton;

namespace vellamor {

// A container of controls. The wait state and the translation walk descend into panels.
class TPanel : public QFrame {
  Q_OBJECT
public:
  explicit TPanel(QWidget* parent = nullptr);
};

// A plain-text label drawn as a link (hand cursor, link colour, underlined) that emits clicked.
class TLinkLabel : public QLabel {
  Q_OBJECT
public:
  explicit TLinkLabel(const QString& text = QString(), QWidget* parent = nullptr);

signals:
  void clicked();

protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
};

// Two stacked arrow buttons. Position and range are kept for the caller, but the arrows only
// report their direction: the owner decides what a step means.
class TUpDown : public QWidget {
  Q_OBJECT
public:
  explicit TUpDown(QWidget* parent = nullptr);

  int Min() const { return min_; }
  int Max() const { return max_; }
  int Position() const { return position_; }
  void SetRange(int min, int max);
  void SetPosition(int position);
  // Presses one arrow as a click would.
  void Click(bool up);

  QSize sizeHint() const override;
  QToolButton* UpButton() const { return up_; }
  QToolButton* DownButton() const { return down_; }

signals:
  void clicked(bool up);

private:
  QToolButton* up_;
  QToolButton* down_;
  int min_ = 0;
  int max_ = 100;
  int position_ = 0;
};

// True for the containers that the wait state and the translation walk descend into.
bool IsPanel(const QWidget* widget);

} // namespace vellamor
