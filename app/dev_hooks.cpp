// Developer test hooks invoked by name from outside, and the crash tests.
#include "app/mainwindow.h"
