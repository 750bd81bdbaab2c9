// Program start: the command line, then the application object.
#include <cstdio>
#include <cstring>

#include <QApplication>

#include "services/config.h"

int main(int argc, char* argv[]) {
  // "--version" answers before any Qt object exists, so it works without a display.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::fputs(kAppVersionText, stdout);
      std::fflush(stdout);
      return 0;
    }
  }
  QApplication app(argc, argv);
  return 0;
}
