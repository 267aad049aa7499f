// The class library of the terminal's dialog programs (the service tools):
// application object, windows, dialogs from templates, controls, message
// maps, data exchange, text and boxes. A dialog program includes this header
// and links the classlib and classlib_main libraries.
#pragma once

#include <windows.h>

#include "cl_app.h"
#include "cl_controls.h"
#include "cl_ddx.h"
#include "cl_dialog.h"
#include "cl_msgmap.h"
#include "cl_string.h"
#include "cl_wnd.h"
