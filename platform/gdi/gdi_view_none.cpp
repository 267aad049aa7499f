// The live view on a host built without X headers: there is never a view.
#include "pl_display.h"

bool pl_view_open(PlViewInput, void*) { return false; }
void pl_view_show(const PlSurface&) {}
void pl_view_close() {}
