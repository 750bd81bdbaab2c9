// The English catalogue the program ships (the compiled ":/i18n/build/en_US.qm"), installed for as long as
// the object lives: a test reads a window's English exactly as a user switched to English sees it.
#pragma once

#include <QCoreApplication>
#include <QString>
#include <QTranslator>

class ShippedEnglish {
 public:
  ShippedEnglish() {
    loaded_ = translator_.load(QStringLiteral(":/i18n/build/en_US.qm")) &&
              QCoreApplication::installTranslator(&translator_);
  }
  ~ShippedEnglish() { QCoreApplication::removeTranslator(&translator_); }
  ShippedEnglish(const ShippedEnglish&) = delete;
  ShippedEnglish& operator=(const ShippedEnglish&) = delete;

  bool loaded() const { return loaded_; }
  // The catalogue's own answer, empty where it has no entry.
  QString translate(const char* context, const char* source) const {
    return translator_.translate(context, source);
  }

 private:
  QTranslator translator_;
  bool loaded_ = false;
};
