// Page methods that the shell calls or wires (the task bridge's result handlers, the calibration's live
// wave, the slots of signalsConnect) while their pages are still to come. Each body stays empty until its
// page fills it and moves it to the page's own file.
#include "app/mainwindow.h"

