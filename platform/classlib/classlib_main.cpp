// The entry of a dialog program: the platform's main() calls WinMain, which
// runs the program's application object.
#include "cl_app.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE prev, LPWSTR cmdLine, int show) {
  return AfxWinMain(instance, prev, cmdLine, show);
}
