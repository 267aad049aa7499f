// Screen commands that carry a pointer (popup text, invalidation rectangle)
// are only acted on when the Launcher sent them to itself: its own senders
// hold a CScreenCmdScope around the send, and the main window drops pointer
// commands that arrive outside one (a post, or a send from another program).
#pragma once

class CScreenCmdScope {
 public:
  CScreenCmdScope() { ++s_depth; }
  ~CScreenCmdScope() { --s_depth; }
  CScreenCmdScope(const CScreenCmdScope&) = delete;
  CScreenCmdScope& operator=(const CScreenCmdScope&) = delete;
  // True while the calling thread is inside one of the Launcher's own sends.
  static bool Active() { return s_depth > 0; }

 private:
  static thread_local int s_depth;
};
