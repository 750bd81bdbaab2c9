// Production page: the rule file button and the reader of the rule's text.
#include "app/pages/rule_file.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QMetaProperty>
#include <QRegularExpression>
#include <cmath>
#include <limits>

#include "app/mainform.h"
#include "app/mainwindow.h"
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

}  // namespace

QStringList Parse(const QString& text, AutoRule& rule) {
  static const QRegularExpression kSpaces(QStringLiteral("\\s"));
  AutoRule result = rule;
  QStringList errors;
  const QStringList lines = text.split(QLatin1Char('\n'));
  for (int i = 0; i < lines.size(); ++i) {
    QString line = lines[i];
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    if (line.trimmed().isEmpty()) continue;
    const auto fail = [&](const QString& reason) { errors << Tr("第%1行: %2").arg(i + 1).arg(reason); };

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
    }
  }
  if (errors.isEmpty()) rule = result;
  return errors;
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

bool MainWindow::loadRuleFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
    QMessageBox::critical(nullptr, tr("错误"), tr("无法打开文件"));
    return false;
  }
  const QString text = QString::fromUtf8(file.readAll());
  file.close();
  const QStringList errors = rule_file::Parse(text, autoRule);
  if (!errors.isEmpty()) {
    Logger::warning(QStringLiteral("rule file %1 refused: %2").arg(path, errors.join(QStringLiteral("; "))),
                    "MainWindow::loadRuleFile");
    QMessageBox::critical(nullptr, tr("错误"),
                          tr("规则文件有误，未加载：") + QLatin1Char('\n') + errors.join(QLatin1Char('\n')));
    return false;
  }
  ui->autoRuleLabel->setText(QFileInfo(path).completeBaseName());
  return true;
}
