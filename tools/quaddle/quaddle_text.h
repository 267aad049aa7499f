// Text conversions of the factory test: the dialog's wide texts into the
// narrow buffers of MiddleWare and the devices, and narrow texts back.
#pragma once

#include <string>

#include "classlib.h"

// text in the ANSI code page, cut to fit a buffer of bufferBytes (room kept
// for the terminator; a double-byte character is never cut in half).
std::string NarrowFit(const CString& text, size_t bufferBytes);
// The first maxBytes bytes of a narrow text (up to its terminator) in the
// ANSI code page, widened and cut to maxChars characters.
CString WidenFit(const char* text, size_t maxBytes, int maxChars);
// An edit's text read as an integer as atoi reads it (0 for no number).
int TextToInt(const CString& text);
