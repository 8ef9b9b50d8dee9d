/*
 * Implements small shared widgets. TPanel is a frameless QFrame; IsPanel treats it, group boxes,
 * scroll areas, stacked widgets and instances of exactly QWidget or QFrame as containers for walks
 * that descend into children. TLinkLabel emits clicked on a left-button release inside itself or
 * on Space. TUpDown stacks two auto-repeating arrow buttons, reports only the direction pressed,
 * and keeps a position clamped to its range.
 */
#include "ui/widgets.h"

#include <QGroupBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace vellamor {

TPanel::TPanel(QWidget* parent) : QFrame(parent) {
  setFrameShape(QFrame::NoFrame);
}

TLinkLabel::TLinkLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setTextFormat(Qt::PlainText);
  setCursor(Qt::PointingHandCursor);
  // Tab focus lets the keyboard reach the label, so Space can click it.
  setFocusPolicy(Qt::TabFocus);
  QFont f = font();
  f.setUnderline(true);
  setFont(f);
  QPalette p = palette();
  // Plain text is drawn in WindowText, so that role is given the palette's link colour.
  p.setColor(QPalette::WindowText, p.color(QPalette::Link));
  setPalette(p);
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent* event) {
  // A release outside the label does not click, as with a push button.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
    emit clicked();
    return;
  }
  QLabel::mouseReleaseEvent(event);
}

void TLinkLabel::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space) {
    emit clicked();
    return;
  }
  QLabel::keyPressEvent(event);
}

TUpDown::TUpDown(QWidget* parent) : QWidget(parent) {
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(0);
  up_ = new QToolButton(this);
  down_ = new QToolButton(this);
  up_->setArrowType(Qt::UpArrow);
  down_->setArrowType(Qt::DownArrow);
  for (QToolButton* b : {up_, down_}) {
    b->setAutoRepeat(true);
    // Clicking an arrow leaves the keyboard focus where it was.
    b->setFocusPolicy(Qt::NoFocus);
    b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    box->addWidget(b);
  }
  connect(up_, &QToolButton::clicked, this, [this] { Click(true); });
  connect(down_, &QToolButton::clicked, this, [this] { Click(false); });
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
}

void TUpDown::SetRange(int min, int max) {
  min_ = min;
  // A maximum below the minimum is raised to it: SetRange(10, 5) gives the range 10..10, and the
  // position is clamped again to match.
  max_ = max < min ? min : max;
  SetPosition(position_);
}

void TUpDown::SetPosition(int position) {
  // std::clamp needs min_ <= max_, which SetRange keeps; with the defaults 0..100,
  // SetPosition(150) stores 100.
  position_ = std::clamp(position, min_, max_);
}

void TUpDown::Click(bool up) {
  emit clicked(up);
}

QSize TUpDown::sizeHint() const {
  // One font height wide and two high, one line per arrow.
  const int w = fontMetrics().height();
  return {w, fontMetrics().height() * 2};
}

bool IsPanel(const QWidget* widget) {
  if (!widget) return false;
  if (qobject_cast<const TPanel*>(widget) || qobject_cast<const QGroupBox*>(widget) ||
      qobject_cast<const QScrollArea*>(widget) || qobject_cast<const QStackedWidget*>(widget))
    return true;
  const QMetaObject* meta = widget->metaObject();
  // The comparison is exact: instances of plain QWidget or QFrame count as containers, other
  // subclasses only when listed above.
  return meta == &QWidget::staticMetaObject || meta == &QFrame::staticMetaObject;
}

} // namespace vellamor
