// CFactoryTestApp: the factory test program's application object. Its
// start-up runs the factory test dialog modally; the program ends with the
// dialog.
#pragma once

#include "classlib.h"

class CFactoryTestApp : public CWinApp {
 public:
  BOOL InitInstance() override;
};
