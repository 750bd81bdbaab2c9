// Blank tool-tip filter.
#include "widgets/toolTipFilter.h"

#include <QEvent>
#include <QWidget>

bool ToolTipFilter::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    const auto* widget = qobject_cast<QWidget*>(watched);
    // Returning true swallows the event, so a blank tip shows nothing instead of passing to a
    // parent.
    if (widget != nullptr && widget->toolTip().trimmed().isEmpty()) return true;
  }
  return QObject::eventFilter(watched, event);
}
