// Parameter page: saving the page's parameter set to a text file and loading one back onto the page. The
// file carries the record version; a file is taken whole or not at all, and an import only fills the page
// (writing to the drive stays the write button's job).
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QSaveFile>
#include <QStandardPaths>
#include <cerrno>

#include "app/mainwindow.h"
#include "app/pages/param_file_format.h"

QString MainWindow::chooseParamFile(ParamFileChooser& chooser, bool save) {
  const QString title = tr("选择文本文件");
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  const QString filter = tr("文本文件 (*.txt)");
  if (chooser) return chooser(this, title, folder, filter);
  return save ? QFileDialog::getSaveFileName(this, title, folder, filter)
              : QFileDialog::getOpenFileName(this, title, folder, filter);
}

void MainWindow::on_ExportParam_clicked() {
  const int version = static_cast<int>(lastEscInf.version);
  if (version == 0) {
    QMessageBox::warning(this, tr("提示"), tr("请先读取参数！"));
    return;
  }
  if (!getESC_INF(legacyParams)) return;  // a field that is no number: its notice is shown
  const QString path = chooseParamFile(paramSaveChooser, true);
  if (path.isEmpty()) return;

  // The file at the path is replaced only once the whole text is on the medium: a full disk or a removed
  // stick leaves the earlier file as it was, and the user is told. Unbuffered, so that a short write shows
  // here: through the buffer a write cut short by the medium still commits the partial file.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Unbuffered)) {
    QMessageBox::critical(nullptr, tr("错误"), tr("无法打开文件"));
    return;
  }
  const QByteArray text = param_file::Write(legacyParams, version).toUtf8();
  errno = 0;
  const qint64 written = file.write(text);
  const int writeErrno = errno;
  if (written != text.size()) {
    // The device's own reason ("File too large", "No space left on device"); Qt reports a short write
    // without one.
    const QString reason = writeErrno != 0 ? qt_error_string(writeErrno) : file.errorString();
    file.cancelWriting();
    QMessageBox::critical(nullptr, tr("错误"), tr("写入文件失败: ") + reason);
    return;
  }
  if (!file.commit()) {
    QMessageBox::critical(nullptr, tr("错误"), tr("写入文件失败: ") + file.errorString());
    return;
  }
  QMessageBox::information(this, tr("导出成功"), tr("数据已成功导出到: %1").arg(path));
}

void MainWindow::on_ImportParam_clicked() {
  const QString path = chooseParamFile(paramOpenChooser, false);
  if (path.isEmpty()) return;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
    QMessageBox::critical(nullptr, tr("错误"), tr("无法打开文件"));
    return;
  }
  const int version = static_cast<int>(lastEscInf.version);
  if (version == 0) {
    QMessageBox::warning(this, tr("提示"), tr("请先读取参数！"));
    return;
  }
  const param_file::ReadResult read = param_file::Read(QString::fromUtf8(file.readAll()), legacyParams, version);
  using Status = param_file::ReadResult::Status;
  switch (read.status) {
    case Status::kNoVersionLine:
      QMessageBox::warning(this, tr("提示"), tr("参数文件缺少版本行，无法导入！"));
      return;
    case Status::kVersionMismatch:
      QMessageBox::warning(this, tr("提示"),
                           tr("参数版本不匹配（文件: %1，设备: %2），无法导入！").arg(read.fileVersion).arg(version));
      return;
    case Status::kBadLine:
      QMessageBox::warning(this, tr("提示"), tr("参数文件第%1行无效：%2").arg(read.lineNumber).arg(read.lineText));
      return;
    case Status::kOk:
      break;
  }
  legacyParams = read.record;
  emit ParametersChanged(legacyParams, version);
}
