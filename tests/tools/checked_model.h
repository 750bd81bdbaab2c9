// QAbstractItemModelTester for gtest: what the checker reports becomes a test failure with its own words.
#pragma once

#include <QAbstractItemModel>
#include <QAbstractItemModelTester>
#include <QStringList>
#include <cstring>
#include <memory>

namespace frame_table_test {

// Runs QAbstractItemModelTester over a model and collects what it reports, so that a broken rule fails the
// test with the checker's words instead of ending the process. Checkers alive at once share one list.
class CheckedModel {
 public:
  explicit CheckedModel(QAbstractItemModel* model) {
    if (Depth()++ == 0) {
      Failures().clear();
      Previous() = qInstallMessageHandler(&Collect);
    }
    tester_ = std::make_unique<QAbstractItemModelTester>(
        model, QAbstractItemModelTester::FailureReportingMode::Warning);
  }
  ~CheckedModel() {
    tester_.reset();
    if (--Depth() == 0) qInstallMessageHandler(Previous());
  }
  QStringList failures() const { return Failures(); }

 private:
  static QStringList& Failures() {
    static QStringList failures;
    return failures;
  }
  static int& Depth() {
    static int depth = 0;
    return depth;
  }
  static QtMessageHandler& Previous() {
    static QtMessageHandler previous = nullptr;
    return previous;
  }
  static void Collect(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (context.category && std::strcmp(context.category, "qt.modeltest") == 0 && type != QtDebugMsg) {
      Failures().append(message);
      return;
    }
    if (Previous()) Previous()(type, context, message);
  }

  std::unique_ptr<QAbstractItemModelTester> tester_;
};

}  // namespace frame_table_test
