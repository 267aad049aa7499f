// Dialog templates: the program's table, and dialog units to pixels with the
// dialog font's base units.
#include <map>
#include <mutex>

#include "cl_dialog.h"
#include "cl_internal.h"

namespace {

// A dialog unit is 7/4 pixels across and 11/8 pixels down. The dialog font
// averages 7 pixels a character across and its lines are 14 pixels apart:
// 10 units down hold one line of text, 20 two, 31 three (the templates give
// their texts that room; a test walks them).
constexpr int kBaseX = 7;
constexpr int kBaseY = 11;

struct Templates {
  std::mutex mu;
  std::map<UINT, const CL_DLGTEMPLATE*> byId;
};

Templates& templates() {
  static Templates* t = new Templates;
  return *t;
}

LONG mul_div(LONG v, LONG num, LONG den) {
  long long p = static_cast<long long>(v) * num;
  return static_cast<LONG>(p >= 0 ? (p + den / 2) / den : -((-p + den / 2) / den));
}

}  // namespace

void cl_dialog_table(const CL_DLGTEMPLATE* list, int count) {
  auto& t = templates();
  std::lock_guard<std::mutex> g(t.mu);
  for (int i = 0; list && i < count; ++i) t.byId[list[i].id] = &list[i];
}

const CL_DLGTEMPLATE* cl_find_dialog(UINT id) {
  auto& t = templates();
  std::lock_guard<std::mutex> g(t.mu);
  auto it = t.byId.find(id);
  return it == t.byId.end() ? nullptr : it->second;
}

LONG GetDialogBaseUnits() { return MAKELONG(kBaseX, kBaseY); }

void cl_map_dialog_rect(RECT* r) {
  if (!r) return;
  r->left = mul_div(r->left, kBaseX, 4);
  r->right = mul_div(r->right, kBaseX, 4);
  r->top = mul_div(r->top, kBaseY, 8);
  r->bottom = mul_div(r->bottom, kBaseY, 8);
}

RECT cl::map_dialog_item(int x, int y, int cx, int cy) {
  // Place and size each on their own: a control's size in pixels does not
  // depend on where it stands.
  LONG left = mul_div(x, kBaseX, 4), top = mul_div(y, kBaseY, 8);
  return RECT{left, top, left + mul_div(cx, kBaseX, 4), top + mul_div(cy, kBaseY, 8)};
}

BOOL MapDialogRect(HWND dlg, LPRECT r) {
  if (!r) return FALSE;
  cl_map_dialog_rect(r);
  return TRUE;
}
