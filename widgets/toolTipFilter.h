// ToolTipFilter: application-wide event filter that keeps blank tool tips from showing (and from falling
// through to a parent's tip). Created once at program start and installed on the application.
#pragma once

#include <QObject>

class ToolTipFilter : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};
