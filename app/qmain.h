// Program start: the command line ("--version", "--self-test"), the application object, the logger, the
// tool-tip filter and meta-types, then the main window inside the event loop. Returns the exit code.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>

// Builds the program's main window (no parent). Test programs pass their own to see how start-up copes
// with a window that cannot be built.
using MainWindowFactory = std::function<std::unique_ptr<QWidget>()>;

int qMain(int argc, char** argv);
int qMain(int argc, char** argv, const MainWindowFactory& makeWindow);
