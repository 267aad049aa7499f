// The call program's stand-in shows what the network does to the modem:
// it is a client of the MiddleWare, as the call program is, and writes the
// last call or message event under its name, so that `terminal modem ring`,
// `answer`, `hangup` and `sms` show on the screen where a user looks.
#include <windows.h>

#include <cstring>
#include <string>

#include "shared/messages.h"
#include "shared/middleware_api.h"
#include "shared/middleware_records.h"
#include "standin_extras.h"
#include "term_text.h"

namespace {

std::wstring g_event;

}  // namespace

void CallEventsStart(HWND main) { RegisterClient(main); }

bool CallEventsTake(UINT msg, WPARAM wp, LPARAM lp) {
  static const UINT broadcast = RegisterWindowMessage(msg::kKorvexBroadcast);
  std::wstring event = g_event;
  if (msg == broadcast) {
    if (wp == msg::kDsRinging && g_event.rfind(L"incoming call", 0) != 0) event = L"incoming call";
    if (wp == msg::kDsConnect) event = L"call connected";
    if (wp == msg::kDsNoCarrier) event = L"call ended";
    if (wp == msg::kSmsRecv) event = L"a short message arrived";
  } else if (msg == WM_COPYDATA && lp) {
    auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lp);
    if (cds->dwData == msg::kCopyCallerNumber && cds->lpData && cds->cbData >= sizeof(CallerNumberRecord)) {
      CallerNumberRecord record;
      std::memcpy(&record, cds->lpData, sizeof record);
      std::string number(record.data, strnlen(record.data, sizeof record.data));
      size_t first = number.find_first_not_of(' ');
      if (first != std::string::npos) event = L"incoming call from " + term::from_utf8(number.substr(first));
    }
  }
  if (event == g_event) return false;
  g_event = event;
  return true;
}

const std::wstring& CallEventsText() { return g_event; }
