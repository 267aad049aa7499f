// Texts for the dialog's boxes from its worker threads. A thread never
// touches a window: it leaves the box's newest text here and posts the
// dialog a note without a pointer; the UI thread then sets every text left
// since the last note. A text that is replaced before the note arrives is
// simply never shown, as if it had been overwritten in the box.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "classlib.h"

class CBoxMail {
 public:
  // dialog: the window that gets the note message.
  void Attach(HWND dialog, UINT note) {
    m_hDialog = dialog;
    m_uNote = note;
  }
  // Any thread: box id shall show text.
  void Post(int id, const std::wstring& text);
  // UI thread: sets the texts left since the last note.
  void Deliver(CWnd* dialog);

 private:
  std::mutex m_lock;
  std::map<int, std::wstring> m_pending;
  HWND m_hDialog = nullptr;
  UINT m_uNote = 0;
};
