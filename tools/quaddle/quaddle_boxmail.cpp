#include "quaddle_boxmail.h"

void CBoxMail::Post(int id, const std::wstring& text) {
  bool first;
  {
    std::lock_guard<std::mutex> g(m_lock);
    first = m_pending.empty();
    m_pending[id] = text;
  }
  // One note covers every text left before the UI thread takes them.
  if (first && m_hDialog) ::PostMessage(m_hDialog, m_uNote, 0, 0);
}

void CBoxMail::Deliver(CWnd* dialog) {
  std::map<int, std::wstring> texts;
  {
    std::lock_guard<std::mutex> g(m_lock);
    texts.swap(m_pending);
  }
  for (const auto& [id, text] : texts) dialog->SetDlgItemText(id, text.c_str());
}
