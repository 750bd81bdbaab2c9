// Reads the form's expected tables from tests/app/form_data: objects_*.tsv (name, class, parent, checks),
// texts_*.tsv (object, property, source) and slots_*.txt (one window slot signature a line). UTF-8,
// tab-separated, "#" lines and blank lines ignored.
#pragma once

#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTextStream>

struct FormRow {
  QString file;   // file name, for messages
  int line = 0;   // line number in the file
  QStringList fields;

  QString Where() const { return file + QStringLiteral(":") + QString::number(line); }
  QString Field(int i) const { return i < fields.size() ? fields.at(i) : QString(); }
};

// Every data row of the files matching `pattern` (e.g. "objects_*.tsv"), files in name order, rows in file
// order.
inline QList<FormRow> ReadFormRows(const QString& pattern) {
  QList<FormRow> rows;
  const QDir dir(QStringLiteral(JZ_FORM_DATA_DIR));
  for (const QString& name : dir.entryList({pattern}, QDir::Files, QDir::Name)) {
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) continue;
    QTextStream in(&file);
    in.setEncoding(QStringConverter::Utf8);
    int line = 0;
    while (!in.atEnd()) {
      const QString text = in.readLine();
      ++line;
      if (text.trimmed().isEmpty() || text.startsWith(QLatin1Char('#'))) continue;
      rows.append(FormRow{name, line, text.split(QLatin1Char('\t'))});
    }
  }
  return rows;
}

// "\\n" and "\\t" in a table cell stand for a line break and a tab.
inline QString UnescapeCell(const QString& cell) {
  QString out;
  out.reserve(cell.size());
  for (qsizetype i = 0; i < cell.size(); ++i) {
    if (cell.at(i) == QLatin1Char('\\') && i + 1 < cell.size()) {
      const QChar next = cell.at(i + 1);
      if (next == QLatin1Char('n')) { out += QLatin1Char('\n'); ++i; continue; }
      if (next == QLatin1Char('t')) { out += QLatin1Char('\t'); ++i; continue; }
    }
    out += cell.at(i);
  }
  return out;
}
