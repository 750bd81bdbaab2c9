// Collapsible section.
#include "widgets/collapsibleWidget.h"

#include <QPropertyAnimation>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Every expand or collapse takes this long, including one that reverses a half-finished move,
// because toggle only changes the start and end values and never the duration.
constexpr int kAnimationMs = 200;
}  // namespace

// heightAnimation_ is built on contentArea_ in the initializer list, so contentArea_ must stay
// declared before it in the class.
CollapsibleWidget::CollapsibleWidget(QWidget* parent, const QString& title)
    : QWidget(parent),
      toggleButton_(new QToolButton(this)),
      contentWidget_(new QWidget(this)),
      contentArea_(new QScrollArea(this)),
      heightAnimation_(new QPropertyAnimation(contentArea_, "maximumHeight", this)) {
  toggleButton_->setStyleSheet(QStringLiteral("QToolButton { border: none; }"));
  toggleButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  toggleButton_->setCheckable(true);
  toggleButton_->setChecked(true);
  toggleButton_->setArrowType(Qt::DownArrow);
  toggleButton_->setText(title);

  contentArea_->setWidgetResizable(true);
  contentArea_->setFrameShape(QFrame::NoFrame);
  contentArea_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Until content is set the area has no height cap, so the section starts fully open, which
  // matches the checked button and the down arrow.
  contentArea_->setMaximumHeight(QWIDGETSIZE_MAX);
  contentArea_->setWidget(contentWidget_);

  heightAnimation_->setDuration(kAnimationMs);
  heightAnimation_->setEasingCurve(QEasingCurve::InOutQuad);

  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(0);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(toggleButton_, 0, Qt::AlignTop);
  layout->addWidget(contentArea_);

  // The checked state is the expanded state: toggled(true) expands the section and toggled(false)
  // collapses it.
  connect(toggleButton_, &QToolButton::toggled, this, &CollapsibleWidget::toggle);
}

void CollapsibleWidget::measureContent() {
  contentWidget_->adjustSize();
  contentHeight_ = contentWidget_->sizeHint().height();
}

void CollapsibleWidget::setContentLayout(QLayout* layout) {
  contentWidget_->setLayout(layout);
  measureContent();
  // Sets the height at once, without animation; the next toggle starts from this value.
  contentArea_->setMaximumHeight(contentHeight_);
}

void CollapsibleWidget::setContentWidget(QWidget* widget) {
  auto* layout = new QVBoxLayout;
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(widget);
  setContentLayout(layout);
}

void CollapsibleWidget::setTitle(const QString& title) { toggleButton_->setText(title); }

void CollapsibleWidget::toggle(bool expanded) {
  // Measured again on every toggle, so content that changed after setContentLayout still gets the
  // right end height.
  measureContent();
  heightAnimation_->stop();
  // A toggle during a running animation starts from the height reached so far.
  heightAnimation_->setStartValue(contentArea_->maximumHeight());
  heightAnimation_->setEndValue(expanded ? contentHeight_ : 0);
  toggleButton_->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
  // KeepWhenStopped keeps the one animation object alive for reuse on the next toggle.
  heightAnimation_->start(QAbstractAnimation::KeepWhenStopped);
}
