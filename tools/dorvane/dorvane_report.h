// Texts the modem and GPS pages report to the automatic page. A report
// carries its own copy of the text, so the sender may change or delete its
// members before the receiver handles the message.
#pragma once

#include "classlib.h"

// Posts message (wParam code) to window with a copy of text in lParam; an
// empty lParam when text is nullptr. The copy is freed here when the post
// fails, otherwise by the receiver with DorvaneTakeReport.
void DorvanePostReport(HWND window, UINT message, WPARAM code, LPCWSTR text);
// The text a report carried (empty for none); frees the copy.
CString DorvaneTakeReport(LPARAM lParam);
