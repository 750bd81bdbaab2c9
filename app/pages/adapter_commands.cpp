// The USB CAN-FD adapter's own commands that its panel asks for: save the parameters, restore the factory
// settings. Only while the adapter is connected; the exchange runs on the device session's thread, in order
// with the other adapter jobs, and its outcome is shown on the GUI thread. The texts are the adapter's own
// and are shown as they are.
#include "app/mainwindow.h"
#include "services/log.h"
#include "transport/fdcan_protocol_format.h"

void MainWindow::recoveryFactory() {
  runAdapterCommand([](std::string& message) { return fdcan_protocol::USB_CMD_RecoveryFactory(message); },
                    QStringLiteral("[恢复出场]成功"), QStringLiteral("[恢复出场]失败"));
}

void MainWindow::saveParam() {
  runAdapterCommand([](std::string& message) { return fdcan_protocol::USB_CMD_SaveParam(message); },
                    QStringLiteral("[参数保存]成功"), QStringLiteral("[参数保存]失败"));
}

void MainWindow::runAdapterCommand(std::function<uint8_t(std::string&)> command, const QString& done,
                                   const QString& failed) {
  if (!fdcan_protocol::GetConnect()) return;
  deviceSession->post([this, command = std::move(command), done, failed] {
    std::string message;
    const uint8_t code = command(message);
    if (code != fdcan_protocol::kCmdOk)
      Logger::warning(QStringLiteral("%1 (code %2): %3").arg(failed).arg(code).arg(QString::fromStdString(message)),
                      "MainWindow::runAdapterCommand");
    const QString text = code == fdcan_protocol::kCmdOk ? done : failed;
    QMetaObject::invokeMethod(this, [this, text] { emit autoQuitMessageBoxShow(text); }, Qt::QueuedConnection);
  });
}
