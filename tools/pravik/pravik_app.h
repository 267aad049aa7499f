// CProvisionApp: the provisioning program's application object. Its start-up
// runs the provisioning dialog modally; the program ends with the dialog.
#pragma once

#include "classlib.h"

class CProvisionApp : public CWinApp {
 public:
  BOOL InitInstance() override;
};
