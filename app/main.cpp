// The program's entry point: everything happens in qMain.
#include "app/qmain.h"

int main(int argc, char* argv[]) { return qMain(argc, argv); }
