// Dialog templates: the program's table, and dialog units to pixels with the
// dialog font's base units.
#include <map>
#include <mutex>

#include "cl_dialog.h"

namespace {

// The platform's dialog font averages 7 pixels a character in an 11-pixel
// cell: a dialog unit is 7/4 pixels across and 11/8 pixels down.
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

BOOL MapDialogRect(HWND dlg, LPRECT r) {
  if (!r) return FALSE;
  cl_map_dialog_rect(r);
  return TRUE;
}
