/*
 * Builds a modal form with a loop-count box and a default-interval box, seeded from the caller's
 * values and read back after exec returns Accepted. The loop box's minimum -1 shows as special
 * text instead of a number.
 */
#include "tools/datalist_queue_settings_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QSpinBox>

DataListQueueSettingsDialog::DataListQueueSettingsDialog(int loopCount, int defaultIntervalMs, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(tr("队列发送设置"));

  loopBox_ = new QSpinBox(this);
  loopBox_->setObjectName(QStringLiteral("loopCountBox"));
  loopBox_->setRange(-1, 999999);
  loopBox_->setSpecialValueText(tr("无限循环"));
  loopBox_->setToolTip(tr("-1=无限循环；0=不执行；>0=整队列顺序跑该轮数"));
  // Any negative count collapses to -1, the special value shown as the endless text.
  loopBox_->setValue(loopCount < 0 ? -1 : loopCount);

  intervalBox_ = new QSpinBox(this);
  intervalBox_->setObjectName(QStringLiteral("intervalBox"));
  intervalBox_->setRange(0, 600000);
  intervalBox_->setSingleStep(10);
  intervalBox_->setSuffix(tr(" ms"));
  intervalBox_->setToolTip(tr("新加行的默认发送间隔；行间隔填0表示不发送该行"));
  // A value outside 0..600000 is clamped by the spin box.
  intervalBox_->setValue(defaultIntervalMs);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* form = new QFormLayout(this);
  form->addRow(tr("循环次数："), loopBox_);
  form->addRow(tr("默认发送间隔："), intervalBox_);
  form->addRow(buttons);
}

int DataListQueueSettingsDialog::loopCount() const { return loopBox_->value(); }

int DataListQueueSettingsDialog::defaultIntervalMs() const { return intervalBox_->value(); }
