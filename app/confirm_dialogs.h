// The window's small dialogs that ask before a risky action, and the notice that closes itself.
// Texts are translated in the context "MainWindow". GUI thread only.
#pragma once

#include <QString>

class QMessageBox;
class QWidget;

namespace confirm {

inline constexpr int kNoticeLifetimeMs = 3000;

// Modal yes/no question ("确认操作"); true when the user confirmed.
bool AskConfirmation(QWidget* parent, const QString& text);
// Modal question that accepts only when the user types `word` exactly ("验证码确认"); a wrong
// entry shows the error line, empties the field and keeps the dialog open.
bool AskTypedConfirmation(QWidget* parent, const QString& text, const QString& word);
// A non-modal information box over the active window that closes itself after
// kNoticeLifetimeMs unless the user closed it first; it is deleted at that time either way.
QMessageBox* ShowSelfClosingNotice(const QString& text);

}  // namespace confirm
