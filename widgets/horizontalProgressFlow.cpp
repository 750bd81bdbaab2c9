// Step progress panel.
#include "widgets/horizontalProgressFlow.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "widgets/progressNode.h"

namespace {

// Picks the chunk colour from the value: 100 or more is green, below 1 is grey, and otherwise
// blue. For example, 0 is grey, 50 is blue and 100 is green.
QString BarStyle(int value) {
  const char* chunk = value >= 100 ? "#27AE60" : value < 1 ? "#CCCCCC" : "#3498DB";
  return QStringLiteral(
             "QProgressBar {border: 1px solid #CCCCCC;border-radius: 3px;text-align: center;"
             "background-color: white;}"
             "QProgressBar::chunk {border-radius: 3px;background-color: %1;}")
      .arg(QLatin1String(chunk));
}

// Done and Skipped both count toward the finished steps. Error, Idle and Active do not.
bool CountsAsFinished(int state) {
  return state == ProgressNode::NodeDone || state == ProgressNode::NodeSkipped;
}

}  // namespace

HorizontalProgressFlow::HorizontalProgressFlow(QWidget* parent) : QWidget(parent) { setupUI(); }

void HorizontalProgressFlow::setupUI() {
  auto* panel = new QVBoxLayout(this);
  panel->setSpacing(10);
  panel->setContentsMargins(15, 10, 15, 10);

  auto* header = new QHBoxLayout;
  auto* title = new QLabel(tr("任务进度"), this);
  title->setStyleSheet(QStringLiteral("font-size: 16px;font-weight: bold;color: #333333;"));
  stepCounterLabel = new QLabel(QStringLiteral("0/0"), this);
  stepCounterLabel->setStyleSheet(QStringLiteral("font-size: 14px;color: #666666;"));
  header->addWidget(title);
  header->addStretch();
  header->addWidget(stepCounterLabel);
  panel->addLayout(header);

  auto* separator = new QFrame(this);
  separator->setFrameShape(QFrame::HLine);
  separator->setFrameShadow(QFrame::Sunken);
  separator->setStyleSheet(QStringLiteral("background-color: #DDDDDD;"));
  panel->addWidget(separator);

  auto* overall = new QHBoxLayout;
  overall->setContentsMargins(0, 5, 0, 5);
  auto* overallLabel = new QLabel(tr("总体:"), this);
  overallLabel->setStyleSheet(QStringLiteral("font-size: 13px; color: #555555;"));
  overallBar = new QProgressBar(this);
  overallBar->setRange(0, 100);
  overallBar->setValue(0);
  overallBar->setTextVisible(true);
  overallBar->setFormat(QStringLiteral("%p%"));
  overallBar->setFixedHeight(20);
  // The grey style for 0 is set here because refreshProgress only restyles when the value changes.
  overallBar->setStyleSheet(BarStyle(overallBar->value()));
  overall->addWidget(overallLabel);
  overall->addWidget(overallBar, 1);
  panel->addLayout(overall);

  auto* row = new QFrame(this);
  row->setFrameShape(QFrame::StyledPanel);
  row->setFrameShadow(QFrame::Plain);
  row->setStyleSheet(QStringLiteral("background-color: white;border: 1px solid #E0E0E0;border-radius: 4px;"));
  nodesLayout = new QHBoxLayout(row);
  nodesLayout->setSpacing(0);
  nodesLayout->setContentsMargins(20, 20, 20, 20);
  // The trailing stretch keeps the nodes left-aligned. addStep always inserts before it, so it
  // stays last.
  nodesLayout->addStretch();
  panel->addWidget(row);
}

// Bounds-checked lookup that gives null for any index outside the steps.
ProgressNode* HorizontalProgressFlow::node(int index) const {
  if (index < 0 || index >= steps.size()) return nullptr;
  return steps.at(index).node;
}

void HorizontalProgressFlow::addStep(const QString& title, const QString& description) {
  auto* circle = new ProgressNode(title);
  // The row's frame style would otherwise draw a border around every node.
  circle->setStyleSheet(QStringLiteral("border: none;"));
  circle->setToolTip(description);
  // insertWidget reparents the node into the row frame, which then owns it.
  nodesLayout->insertWidget(nodesLayout->count() - 1, circle);  // before the closing stretch
  // Each new node joins the previous one: the previous node draws its right line and the new node
  // its left line.
  if (!steps.isEmpty()) {
    steps.last().node->setShowRightLine(true);
    circle->setShowLeftLine(true);
  }
  steps.append({title, description, circle});
  // Adding a step changes the total. For example, 2 of 2 finished is 100%, and a third step drops
  // it to 2/3 and 66%.
  refreshProgress();
}

// Expects a valid index, because steps.at is unchecked. The other nodes keep their states, and the
// target becomes active and pulses.
void HorizontalProgressFlow::setCurrent(int index) {
  currentStep = index;
  ProgressNode* circle = steps.at(index).node;
  circle->setState(ProgressNode::NodeActive);
  circle->startPulse();
  refreshProgress();
  emit currentStepChanged(index);
}

// After reset, currentStep is -1, so the first advance activates step 0. Once past the last step,
// currentStep equals the step count and further calls return at once.
void HorizontalProgressFlow::advance() {
  if (steps.isEmpty() || currentStep >= steps.size()) return;
  // Only an active current step becomes Done. A current step already marked failed or skipped
  // keeps that state.
  if (currentStep >= 0 && steps.at(currentStep).node->state() == ProgressNode::NodeActive) {
    steps.at(currentStep).node->setState(ProgressNode::NodeDone);
  }
  const int next = currentStep + 1;
  // Finishing the last step emits allStepsCompleted instead of stepAdvanced, and no node is left
  // active.
  if (next >= steps.size()) {
    currentStep = static_cast<int>(steps.size());
    refreshProgress();
    emit allStepsCompleted();
    return;
  }
  setCurrent(next);
  emit stepAdvanced(next);
}

void HorizontalProgressFlow::jumpToStep(int index) {
  if (index < 0 || index >= steps.size()) return;
  // Jumping to 2 of 4 makes steps 0 and 1 Done (skipped ones stay Skipped), leaves step 2 to
  // setCurrent and sets step 3 to Idle.
  for (int i = 0; i < steps.size(); ++i) {
    ProgressNode* circle = steps.at(i).node;
    if (i < index && !CountsAsFinished(circle->state())) circle->setState(ProgressNode::NodeDone);
    if (i > index) circle->setState(ProgressNode::NodeIdle);
  }
  setCurrent(index);
  emit jumpedToStep(index);
}

void HorizontalProgressFlow::markStepFailed(int index) {
  // An out-of-range index changes no node, but the counter is still refreshed. currentStep is not
  // moved, so advance from a failed current step leaves it failed.
  if (ProgressNode* circle = node(index)) circle->setState(ProgressNode::NodeError);
  refreshProgress();
}

void HorizontalProgressFlow::markStepSkipped(int index) {
  if (ProgressNode* circle = node(index)) circle->setState(ProgressNode::NodeSkipped);
  refreshProgress();
}

void HorizontalProgressFlow::reset() {
  // Every node goes back to Idle and currentStep to -1, so the counter reads 0/total and the bar
  // returns to 0 and grey.
  for (const StepInfo& step : steps) step.node->setState(ProgressNode::NodeIdle);
  currentStep = -1;
  refreshProgress();
  emit progressReset();
}

void HorizontalProgressFlow::refreshProgress() {
  int finished = 0;
  for (const StepInfo& step : steps) {
    if (CountsAsFinished(step.node->state())) ++finished;
  }
  const int total = static_cast<int>(steps.size());
  stepCounterLabel->setText(QStringLiteral("%1/%2").arg(finished).arg(total));
  // Integer division rounds down. For example, 1 of 3 finished gives 33 and 2 of 3 gives 66. An
  // empty flow shows 0.
  const int percent = total > 0 ? finished * 100 / total : 0;
  // The style sheet is rebuilt only when the percentage actually changes.
  if (percent != overallBar->value()) {
    overallBar->setValue(percent);
    overallBar->setStyleSheet(BarStyle(percent));
  }
}
