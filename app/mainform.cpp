// Compiles the generated form once inside jz_app, so that a broken form fails the library's build.
#include "app/mainform.h"
