// The main window's generated form: Ui_MainWindow, built by uic from the window's Designer file. The window
// and the tests include it through this header.
#pragma once

#include "ui_mainwindow.h"
