// The self-diagnosis program: one application object, one modal menu.
#pragma once

#include "classlib.h"

class CDiagnosisApp : public CWinApp {
 public:
  BOOL InitInstance() override;
};
