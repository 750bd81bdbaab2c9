// The main window's generated form: Ui_MainWindow, built by uic (AUTOUIC) from app/mainwindow.ui. Code outside
// jz_app, the tests among it, includes it through this header.
#pragma once

#include "ui_mainwindow.h"
