// The Agent program: its window on the platform's request queue, dial-up
// service, navigation window, program starts and MiddleWare.
#include <windows.h>

#include "agent.h"
#include "agent_platform.h"
#include "middleware_exports.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
  static MiddleWareExports mw;
  static PlatformRasDialer ras;
  static PlatformRequestQueue queue;
  AgentBindings bindings;
  bindings.mw = &mw;
  bindings.ras = &ras;
  bindings.queue = &queue;
  Agent agent(bindings);
  return agent.RunMain(instance);
}
