// HorizontalProgressFlow: a panel showing the progress of a sequence of steps: title, step counter,
// overall percentage bar and a framed row of step circles (ProgressNode). GUI thread only.
#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QProgressBar;
class ProgressNode;

class HorizontalProgressFlow : public QWidget {
  Q_OBJECT

 public:
  struct StepInfo {
    QString title;
    QString description;
    ProgressNode* node = nullptr;  // the step's circle in the row; owned by the panel
  };

  explicit HorizontalProgressFlow(QWidget* parent = nullptr);

  // Appends a step as an idle circle at the end of the row.
  void addStep(const QString& title, const QString& description = QString());
  int stepCount() const { return static_cast<int>(steps.size()); }
  int currentStepIndex() const { return currentStep; }
  ProgressNode* node(int index) const;
  // Marks the current step done and makes the next one active; past the last step all are complete.
  void advance();
  // Makes a step the current one: steps before it count as done, steps after it as not yet run.
  void jumpToStep(int index);
  // Marks a step failed or skipped; the current step stays where it is.
  void markStepFailed(int index);
  void markStepSkipped(int index);
  // Every step idle again, no current step.
  void reset();

  QLabel* counterLabel() const { return stepCounterLabel; }
  QProgressBar* progressBar() const { return overallBar; }
  QHBoxLayout* nodeRowLayout() const { return nodesLayout; }

 signals:
  void currentStepChanged(int index);
  void stepAdvanced(int newIndex);
  void jumpedToStep(int index);
  void allStepsCompleted();
  void progressReset();

 private:
  void setupUI();
  void setCurrent(int index);
  void refreshProgress();

  QList<StepInfo> steps;
  QHBoxLayout* nodesLayout = nullptr;
  QLabel* stepCounterLabel = nullptr;
  QProgressBar* overallBar = nullptr;
  int currentStep = -1;
};
