// Production page: the rule file button and the reader of the rule's text.
#include "app/pages/rule_file.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHash>
#include <QLabel>
#include <QMessageBox>
#include <QMetaProperty>
#include <QRegularExpression>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>
#include <limits>

#include "app/mainform.h"
#include "app/mainwindow.h"
#include "app/pages/bounded_file.h"
#include "services/log.h"

namespace rule_file {
namespace {

QString Tr(const char* text) { return QCoreApplication::translate("MainWindow", text); }

// The value of one number for the property `name`, or the reason it cannot be one.
bool Convert(const QString& name, const QString& text, QVariant* value, QString* reason) {
  const QMetaObject& meta = AutoRule::staticMetaObject;
  const int index = meta.indexOfProperty(name.toUtf8().constData());
  if (index < 0) {
    *reason = Tr("未知的名称 \"%1\"").arg(name);
    return false;
  }
  bool ok = false;
  switch (meta.property(index).metaType().id()) {
    case QMetaType::Float: {
      const double number = text.toDouble(&ok);  // C locale: "1,5" is no number, "1e-3" is
      if (!ok || !std::isfinite(number) || std::fabs(number) > std::numeric_limits<float>::max()) break;
      *value = static_cast<float>(number);
      return true;
    }
    case QMetaType::UInt: {
      const uint number = text.toUInt(&ok, 10);  // a sign or a fraction is no count
      if (!ok) {
        *reason = Tr("\"%1\" 不是非负整数").arg(text);
        return false;
      }
      *value = number;
      return true;
    }
    case QMetaType::Bool: {
      if (text == QLatin1String("1") || text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
        *value = true;
        return true;
      }
      if (text == QLatin1String("0") || text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) {
        *value = false;
        return true;
      }
      *reason = Tr("\"%1\" 不是开关值(0或1)").arg(text);
      return false;
    }
    default:
      break;
  }
  *reason = Tr("\"%1\" 不是有效数字").arg(text);
  return false;
}

// After the whole file: every limit pair the file set one or both sides of must not have its minimum above
// its maximum (a side the file left alone keeps the value it had). One error per line that set a side.
void CheckLimitPairs(const AutoRule& result, const QHash<QString, int>& setAt, QList<std::pair<int, QString>>* bad) {
  const QMetaObject& meta = AutoRule::staticMetaObject;
  static const QLatin1String kMin("MIN_");
  for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
    const QString minName = QString::fromLatin1(meta.property(i).name());
    if (!minName.startsWith(kMin)) continue;
    const QString quantity = minName.mid(kMin.size());
    const QString maxName = QStringLiteral("MAX_") + quantity;
    const int maxIndex = meta.indexOfProperty(maxName.toUtf8().constData());
    if (maxIndex < 0) continue;
    const int minLine = setAt.value(minName, 0);
    const int maxLine = setAt.value(maxName, 0);
    if (minLine == 0 && maxLine == 0) continue;
    const double minimum = meta.property(i).readOnGadget(&result).toDouble();
    const double maximum = meta.property(maxIndex).readOnGadget(&result).toDouble();
    if (!(minimum > maximum)) continue;
    const QString reason =
        Tr("\"%1\" 的最小值 %2 大于最大值 %3").arg(quantity, QString::number(minimum), QString::number(maximum));
    for (int line : {minLine, maxLine}) {
      if (line != 0) bad->append({line, reason});
    }
  }
}

}  // namespace

QStringList Parse(const QString& text, AutoRule& rule) {
  static const QRegularExpression kSpaces(QStringLiteral("\\s"));
  AutoRule result = rule;
  QList<std::pair<int, QString>> bad;  // line, reason
  QHash<QString, int> setAt;           // property, the last line that set it
  const QStringList lines = text.split(QLatin1Char('\n'));
  for (int i = 0; i < lines.size(); ++i) {
    QString line = lines[i];
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    if (line.trimmed().isEmpty()) continue;
    const auto fail = [&](const QString& reason) { bad.append({i + 1, reason}); };

    const QStringList parts = line.split(QLatin1Char(':'));
    if (parts.size() != 2) {
      fail(Tr("每行应为 \"名称: 值\"，且只有一个冒号"));
      continue;
    }
    const QString key = parts[0];  // as written: a space before the colon is part of the name
    const QString value = QString(parts[1]).remove(kSpaces);
    if (value.isEmpty()) {
      fail(Tr("值为空"));
      continue;
    }
    QStringList names;
    QStringList texts;
    if (value.contains(QLatin1Char('~'))) {
      const QStringList bounds = value.split(QLatin1Char('~'));
      if (bounds.size() != 2 || bounds[0].isEmpty() || bounds[1].isEmpty()) {
        fail(Tr("范围应为 \"最小值 ~ 最大值\""));
        continue;
      }
      names << QStringLiteral("MIN_") + key << QStringLiteral("MAX_") + key;
      texts << bounds[0] << bounds[1];
      // Checked below once both convert: a minimum above the maximum fails every motor.
    } else {
      names << key;
      texts << value;
    }
    QString reason;
    QList<QVariant> values;
    for (int n = 0; n < names.size() && reason.isEmpty(); ++n) {
      QVariant converted;
      if (Convert(names[n], texts[n], &converted, &reason)) values << converted;
    }
    if (reason.isEmpty() && values.size() == 2 && values[0].toDouble() > values[1].toDouble())
      reason = Tr("\"%1\" 的最小值 %2 大于最大值 %3").arg(key, texts[0], texts[1]);
    if (!reason.isEmpty()) {
      // A range name written with one value ("TOR: 5") says what it lacks.
      if (names.size() == 1 && AutoRule::staticMetaObject.indexOfProperty(
                                   (QStringLiteral("MIN_") + key).toUtf8().constData()) >= 0) {
        reason = Tr("\"%1\" 是范围，应写为 \"最小值 ~ 最大值\"").arg(key);
      }
      fail(reason);
      continue;
    }
    for (int n = 0; n < names.size(); ++n) {
      if (!WriteRuleProperty(result, names[n].toUtf8().constData(), values[n])) {
        fail(Tr("\"%1\" 不能取值 \"%2\"").arg(names[n], texts[n]));
        break;
      }
      setAt.insert(names[n], i + 1);
    }
  }
  CheckLimitPairs(result, setAt, &bad);
  // In line order; a line named for two reasons (a bad value, then a pair it set) keeps both.
  std::stable_sort(bad.begin(), bad.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  QStringList errors;
  for (const auto& [line, reason] : bad) errors << Tr("第%1行: %2").arg(line).arg(reason);
  if (errors.isEmpty()) rule = result;
  return errors;
}

QString BadLinesText(const QStringList& errors, int listed) {
  QStringList text = errors.mid(0, listed);
  if (errors.size() > listed) text << Tr("另有 %1 行未列出").arg(errors.size() - listed);
  return text.join(QLatin1Char('\n'));
}

}  // namespace rule_file

void MainWindow::on_autoRuleSelectBtn_clicked() {
  const QString path = ruleFileChooser ? ruleFileChooser()
                                       : QFileDialog::getOpenFileName(this, tr("选择文本文件"), ruleFileDir,
                                                                      tr("文本文件 (*.txt)"));
  if (path.isEmpty()) return;
  ruleFileDir = QFileInfo(path).absolutePath();
  loadRuleFile(path);
}

namespace {

struct RuleRead {
  bounded_file::Contents file;
  AutoRule rule;       // the rule the file was read over, with the file's values when `errors` is empty
  QStringList errors;  // one per bad line
};

}  // namespace

void MainWindow::loadRuleFile(const QString& path) {
  // Read and checked on the thread pool: a wrong file (a log, a stream) never holds the window. The file
  // is read over the rule as it is now; nothing else changes the rule while the button is disabled.
  ui->autoRuleSelectBtn->setEnabled(false);
  auto* watcher = new QFutureWatcher<RuleRead>(this);
  connect(watcher, &QFutureWatcher<RuleRead>::finished, this, [this, watcher, path] {
    const RuleRead read = watcher->future().takeResult();
    watcher->deleteLater();
    using Status = bounded_file::Contents::Status;
    if (read.file.status == Status::kCannotOpen) {
      Logger::warning(QStringLiteral("rule file %1: %2").arg(path, read.file.error),
                      "MainWindow::loadRuleFile");
      QMessageBox::critical(nullptr, tr("错误"), tr("无法打开文件"));
    } else if (read.file.status == Status::kTooLarge) {
      Logger::warning(QStringLiteral("rule file %1 refused: %2 bytes").arg(path).arg(read.file.size),
                      "MainWindow::loadRuleFile");
      QMessageBox::critical(nullptr, tr("错误"),
                            tr("规则文件过大（%1 字节，上限 %2 字节），未加载")
                                .arg(read.file.size)
                                .arg(rule_file::kMaxFileBytes));
    } else if (!read.errors.isEmpty()) {
      Logger::warning(QStringLiteral("rule file %1 refused: %2 bad lines, the first: %3")
                          .arg(path)
                          .arg(read.errors.size())
                          .arg(read.errors.first()),
                      "MainWindow::loadRuleFile");
      QMessageBox::critical(
          nullptr, tr("错误"),
          tr("规则文件有误，未加载：") + QLatin1Char('\n') + rule_file::BadLinesText(read.errors));
    } else {
      autoRule = read.rule;
      ui->autoRuleLabel->setText(QFileInfo(path).completeBaseName());
    }
    ui->autoRuleSelectBtn->setEnabled(true);
  });
  watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [path, rule = autoRule] {
    RuleRead read{bounded_file::Read(path, rule_file::kMaxFileBytes), rule, {}};
    if (read.file.status != bounded_file::Contents::Status::kRead) return read;
    read.errors = rule_file::Parse(QString::fromUtf8(read.file.bytes), read.rule);
    read.file.bytes.clear();
    return read;
  }));
}
