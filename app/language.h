// The interface catalogues embedded in the program, and the resource listing written when one cannot be loaded.
#pragma once

#include <QString>

// The folder of the compiled catalogues: "en_US.qm" (English) and "zh_CN.qm" (empty: Chinese sources).
inline const QString kCatalogueFolder = QStringLiteral(":/i18n/build/");

// Writes every file below the resource folder `path` to the debug output ("资源文件：" and its full path),
// folders recursively, or "目录不存在：" and the path when there is no such folder.
void printResourceFiles(const QString& path);
