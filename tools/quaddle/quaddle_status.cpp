// The status line: MiddleWare's broadcasts, the data-call state, the power
// mode and card messages as the registered messages bring them, and the
// read-out of received short messages into the message box.
#include <cstring>

#include "pl_winsock.h"
#include "quaddle_dlg.h"
#include "quaddle_resource.h"
#include "quaddle_text.h"
#include "shared/messages.h"

namespace {

// Turns messages from MiddleWare and the platform into status text and trace output. A broadcast
// is sorted by a bit of its code; the code for a received message leads on to a loop that empties
// MiddleWare's inbox into the message box. A change of the data call updates the connected flag
// and the button caption, and a connection also traces the terminal's own address. The message
// count runs on in m_nMessageCount from one broadcast to the next.
constexpr size_t kReadNumber = 16;  // MessageRead's number buffer
constexpr size_t kReadText = 84;    // MessageRead's text buffer (81 used)

}  // namespace

void CFactoryTestDlg::OnKorvexBroadcast(WPARAM code, LPARAM detail) {
  CString line;
  // The first matching bit decides, from 0x100 upward, so a code with several bits is handled
  // once. A code with none of them leaves the status line as it is.
  if (code & 0x100) {
    switch (code) {
      case msg::kDsConnect:
        line = L"Voice Call Connect";
        break;
      case msg::kDsRinging:
        line = L"Voice Call Ringing";
        break;
      case msg::kDsNoCarrier:
        line = L"Voice Call NoCarrier";
        break;
      case msg::kDsCnip:
        line.Format(L"Voice Call cnip 0x%x", static_cast<unsigned>(detail));
        break;
      default:
        line.Format(L"WM_DIAL [%d]", static_cast<int>(code));
        break;
    }
    SetStatus(line);
  } else if (code & 0x200) {
    SetStatus(L"WM_SMS_SEND");
    if (code == msg::kSmsRecv) {
      SetStatus(L"WM_SMS_RECV");
      OnSmsReceived();
    }
  } else if (code & 0x400) {
    line.Format(L"WM_ERROR [x%x]", static_cast<unsigned>(detail));
    SetStatus(line);
  } else if (code & 0x1000) {
    if (code == msg::kSpeedLimit) {
      // Two values travel in one detail, in bits 16 to 23 and 0 to 7: 0x003C0050 shows as [60,
      // 80].
      line.Format(L"SpeedLimit [%d, %d]", static_cast<int>((detail >> 16) & 0xFF), static_cast<int>(detail & 0xFF));
      QuaddlePrint("SpeedLimit %ld\n", static_cast<long>(detail));
    } else if (code == msg::kGuideEnd) {
      line = L"Guide End";
    }
    SetStatus(line);
  } else if (code & 0x2000) {
    if (code == msg::kPayStart) {
      line = L"Pay Start!";
      QuaddlePrint("Pay Start!\r\n");
    } else if (code == msg::kPayEnd) {
      line = L"Pay End!";
      QuaddlePrint("Pay End!\r\n");
    }
    SetStatus(line);
  }
}

// Reads messages until MiddleWare says the last one was taken (0) or none
// waited (-1); each replaces the previous one in the message box.
void CFactoryTestDlg::OnSmsReceived() {
  if (!m_mw.MessageRead) return;
  for (;;) {
    char number[kReadNumber] = {0};
    char text[kReadText] = {0};
    // The result counts the messages still waiting: with two in the inbox it gives 1, then 0, and
    // no third call is made.
    int left = m_mw.MessageRead(m_hMiddleware, number, text);
    if (left == -1) break;
    number[kReadNumber - 1] = 0;
    text[kReadText - 1] = 0;
    ++m_nMessageCount;
    QuaddlePrint("[%d] [%s] : %s\n", m_nMessageCount, number, text);
    CString box;
    // Format takes variable arguments, so the converted texts are cast to plain pointers; the
    // temporaries live until the statement ends.
    box.Format(L"[%d] [%s] : %s\n", m_nMessageCount, static_cast<LPCWSTR>(WidenFit(number, kReadNumber, 16)),
               static_cast<LPCWSTR>(WidenFit(text, kReadText, 81)));
    SetDlgItemText(IDC_MESSAGE, box);
    if (left == 0) break;
  }
}

void CFactoryTestDlg::OnRasConnect(WPARAM state) {
  // Any state other than kDataConnected counts as disconnected.
  if (static_cast<int>(state) == msg::kDataConnected) {
    m_bDataConnected = TRUE;
    SetCaption(IDC_RAS_DIAL, L"RAS End");
    LookUpOwnAddress();
  } else {
    m_bDataConnected = FALSE;
    SetCaption(IDC_RAS_DIAL, L"RAS Dial");
  }
  CString line;
  line.Format(L"WM_KORVEX_RASCONNECT [%d]", static_cast<int>(state));
  SetStatus(line);
}

void CFactoryTestDlg::LookUpOwnAddress() {
  WSADATA wsa;
  int error = WSAStartup(MAKEWORD(2, 2), &wsa);
  if (error != 0) {
    QuaddlePrint("WSAStartup failed: %d\n", error);
    return;
  }
  char host[64] = {0};
  hostent* entry = nullptr;
  // Passing one byte less than the zeroed buffer keeps a zero at its end even if the name is cut
  // off.
  if (gethostname(host, sizeof host - 1) == 0) entry = gethostbyname(host);
  if (!entry || !entry->h_addr_list || !entry->h_addr_list[0] || entry->h_length < 4) {
    QuaddlePrint("gethostbyname failed: %d\n", WSAGetLastError());
    WSACleanup();
    return;
  }
  unsigned char a[4];
  // The hostent belongs to Winsock, so the address is copied out before WSACleanup; the h_length
  // check above makes sure of the four bytes.
  std::memcpy(a, entry->h_addr_list[0], sizeof a);
  int length = entry->h_length;
  WSACleanup();
  QuaddlePrint("  szIP: %d.%d.%d.%d\n", a[0], a[1], a[2], a[3]);
  QuaddlePrint("  szHost: %s\n", host);
  QuaddlePrint("  h_addr(%d): %d %d %d %d\n", length, a[0], a[1], a[2], a[3]);
}

void CFactoryTestDlg::OnPowerModeChange(WPARAM wParam, LPARAM lParam) {
  QuaddlePrint("WM_POWER_MODE [%d, %d]\n", static_cast<int>(wParam), static_cast<int>(lParam));
  CString line;
  line.Format(L"WM_POWER_MODE [%d, %d]", static_cast<int>(wParam), static_cast<int>(lParam));
  SetStatus(line);
}

void CFactoryTestDlg::OnCardDetect(WPARAM wParam) { QuaddlePrint("WM_CARD_DETECT [%d]\n", static_cast<int>(wParam)); }
