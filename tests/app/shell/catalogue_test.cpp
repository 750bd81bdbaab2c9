// The English catalogue as it is checked in and as the program embeds it: every entry finished and not empty,
// the task manager's two refusals in English, and the two compiled catalogues under ":/i18n/build/".
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTranslator>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace {

// One translated message from the catalogue: the context it belongs to, its source text, its
// translation and the translation's type attribute.
struct Entry {
  QString context;
  QString source;
  QString translation;
  QString type;  // "unfinished", "vanished", "obsolete" or empty for a finished entry
};

// Reads the catalogue as a stream of XML elements. A name element sets the context for the
// messages after it, a message element starts a fresh entry in that context, and a translation
// element fills in the type and text and appends the entry. An entry is therefore listed only once
// its translation is read. If the file cannot be opened, the error gets the file's message and the
// list is empty. On bad XML, the entries read so far come back with the error set.
QList<Entry> ReadCatalogue(const QString& path, QString* error) {
  QList<Entry> entries;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    *error = file.errorString();
    return entries;
  }
  QXmlStreamReader xml(&file);
  QString context;
  Entry entry;
  while (!xml.atEnd()) {
    xml.readNext();
    if (!xml.isStartElement()) continue;
    if (xml.name() == QLatin1String("name")) {
      context = xml.readElementText();
    } else if (xml.name() == QLatin1String("message")) {
      entry = Entry{context, {}, {}, {}};
    } else if (xml.name() == QLatin1String("source")) {
      entry.source = xml.readElementText();
    } else if (xml.name() == QLatin1String("translation")) {
      entry.type = xml.attributes().value(QLatin1String("type")).toString();
      entry.translation = xml.readElementText();
      entries.append(entry);
    }
  }
  if (xml.hasError()) *error = xml.errorString();
  return entries;
}

// The checked-in catalogue must hold more than 600 entries. Each entry must carry no type
// attribute, so none is unfinished, vanished or obsolete, and each must have a translation that is
// not blank once trimmed.
TEST(Catalogue, EveryEntryIsFinishedAndNotEmpty) {
  QString error;
  const QList<Entry> entries = ReadCatalogue(QStringLiteral(JZ_CATALOGUE_TS), &error);
  ASSERT_TRUE(error.isEmpty()) << error.toStdString();
  ASSERT_GT(entries.size(), 600);
  for (const Entry& e : entries) {
    SCOPED_TRACE((e.context + QStringLiteral(": ") + e.source).toStdString());
    EXPECT_TRUE(e.type.isEmpty()) << e.type.toStdString();
    EXPECT_FALSE(e.translation.trimmed().isEmpty());
  }
}

// The compiled English catalogue from the resource must turn the task manager's two refusals and
// the window title into the English given here, with the placeholders kept.
TEST(Catalogue, TheTaskManagersRefusalsReadInEnglish) {
  QTranslator english;
  ASSERT_TRUE(english.load(QStringLiteral(":/i18n/build/en_US.qm")));
  EXPECT_EQ(english.translate("TaskManager", "%1 已在运行中，请等待完成。"),
            QStringLiteral("%1 is already running. Please wait for completion."));
  EXPECT_EQ(english.translate("TaskManager", "无法启动 %1：%2 正在运行，请先停止后再试。"),
            QStringLiteral("Cannot start %1: %2 is running. Please stop it first."));
  EXPECT_EQ(english.translate("MainWindow", "JZ调试工具"), QStringLiteral("JZ Debug Tool"));
}

// The compiled Chinese catalogue exists at the exact size pinned here. It loads, holds no
// translations and still reports zh_CN as its language.
TEST(Catalogue, TheChineseCatalogueIsEmpty) {
  const QFileInfo chinese(QStringLiteral(":/i18n/build/zh_CN.qm"));
  ASSERT_TRUE(chinese.exists());
  EXPECT_EQ(chinese.size(), 26);
  QTranslator translator;
  ASSERT_TRUE(translator.load(chinese.filePath()));
  EXPECT_TRUE(translator.isEmpty());
  EXPECT_EQ(translator.language(), QStringLiteral("zh_CN"));
}

}  // namespace
