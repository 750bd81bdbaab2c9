// Parameter page: saving the page's parameter set to a text file and loading one back onto the page. The
// file carries the record version; a file is taken whole or not at all, and an import only fills the page
// (writing to the drive stays the write button's job). The import reads and checks the file on the thread
// pool, so that a wrong file (a huge log, a stream) never holds the window.
#include <QFile>
#include <QFileDialog>
#include <QFutureWatcher>
#include <QMessageBox>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <cerrno>

#include "app/mainform.h"
#include "app/mainwindow.h"
#include "app/pages/bounded_file.h"
#include "app/pages/param_file_format.h"

namespace {

// A parameter file is 40 short lines, under 1 KiB; anything far larger is some other file.
constexpr qint64 kMaxParamFileBytes = 64 * 1024;
constexpr qsizetype kQuotedLineChars = 80;  // of a bad line in the message: the name and value fit

struct ImportRead {
  bounded_file::Contents file;  // the bytes are dropped once read into `text`
  bool utf16 = false;
  QString text;
  int pageVersion = 0;  // the page's version the text was read for
  param_file::ReadResult read;
};

// A UTF-16 file: its byte-order mark, or, without one, an ASCII first character beside a zero byte.
bool IsUtf16(const QByteArray& bytes) {
  if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) return true;
  return bytes.size() >= 2 && ((bytes[0] == '\0') != (bytes[1] == '\0'));
}

ImportRead ReadImport(const QString& path, int pageVersion) {
  ImportRead result;
  result.file = bounded_file::Read(path, kMaxParamFileBytes);
  result.pageVersion = pageVersion;
  if (result.file.status != bounded_file::Contents::Status::kRead) return result;
  result.utf16 = IsUtf16(result.file.bytes);
  if (result.utf16) return result;
  result.text = QString::fromUtf8(result.file.bytes);
  result.file.bytes.clear();
  result.read = param_file::Read(result.text, ESC_INF{}, pageVersion);
  return result;
}

// The start of a line for a message: a line of a broken file can be of any length.
QString Quoted(const QString& line) {
  if (line.size() <= kQuotedLineChars) return line;
  qsizetype length = kQuotedLineChars;
  if (line[length - 1].isHighSurrogate()) --length;  // never half a character
  return line.left(length) + QStringLiteral("…");
}

}  // namespace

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
  ui->ImportParam->setEnabled(false);  // one import at a time; enabled again once its outcome is shown
  auto* watcher = new QFutureWatcher<ImportRead>(this);
  connect(watcher, &QFutureWatcher<ImportRead>::finished, this, [this, watcher] {
    ImportRead import = watcher->future().takeResult();
    watcher->deleteLater();
    const int version = static_cast<int>(lastEscInf.version);
    // A parameter read that ended while the file was read changed the page's version: read the text again.
    if (version != import.pageVersion && !import.text.isEmpty())
      import.read = param_file::Read(import.text, ESC_INF{}, version);
    using Status = param_file::ReadResult::Status;
    using FileStatus = bounded_file::Contents::Status;
    if (import.file.status == FileStatus::kCannotOpen) {
      QMessageBox::critical(nullptr, tr("错误"), tr("无法打开文件"));
    } else if (version == 0) {
      QMessageBox::warning(this, tr("提示"), tr("请先读取参数！"));
    } else if (import.file.status == FileStatus::kTooLarge) {
      QMessageBox::warning(this, tr("提示"),
                           tr("参数文件过大（%1 字节，上限 %2 字节），无法导入！")
                               .arg(import.file.size)
                               .arg(kMaxParamFileBytes));
    } else if (import.utf16) {
      QMessageBox::warning(this, tr("提示"),
                           tr("参数文件是 UTF-16 编码，无法导入！请以 UTF-8 编码保存后再导入。"));
    } else if (import.read.status == Status::kNoVersionLine) {
      QMessageBox::warning(this, tr("提示"), tr("参数文件缺少版本行，无法导入！"));
    } else if (import.read.status == Status::kVersionMismatch) {
      QMessageBox::warning(
          this, tr("提示"),
          tr("参数版本不匹配（文件: %1，设备: %2），无法导入！").arg(import.read.fileVersion).arg(version));
    } else if (import.read.status == Status::kBadLine) {
      QMessageBox::warning(
          this, tr("提示"),
          tr("参数文件第%1行无效：%2").arg(import.read.lineNumber).arg(Quoted(import.read.lineText)));
    } else {
      param_file::ApplyFields(import.read, legacyParams);
      emit ParametersChanged(legacyParams, version);
    }
    ui->ImportParam->setEnabled(true);
  });
  const int version = static_cast<int>(lastEscInf.version);
  watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(),
                                       [path, version] { return ReadImport(path, version); }));
}
