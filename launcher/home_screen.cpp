/*
 * Composes the home view's pictures, buttons and volume number in a memory bitmap and copies the
 * finished frame to the window. Create allocates the children before setting them up from the
 * launcher settings; Draw builds the bitmap and font on the first paint and reuses them until the
 * destructor. OnMessage and Refresh change what the next Draw shows.
 */
#include "home_screen.h"

#include <cwchar>
#include <new>
#include <string>

#include "launcher_look.h"
#include "launcher_messages.h"
#include "launcher_settings.h"
#include "screen_manager.h"

namespace {

// Lies within the volume button, which spans x 663..777 (663 + 114) and y 414..463 (414 + 49), so
// the number must be drawn after it.
const RECT kVolumeNumber = {711, 414, 776, 463};
const COLORREF kVolumeNumberColour = RGB(255, 165, 0);

}  // namespace

CHomeScreen::CHomeScreen() : m_lfVolume(LauncherFont(30, FW_BOLD, 0)) {}

CHomeScreen::~CHomeScreen() {
  DestroyChildren();
  ReleaseBuffer();
}

void CHomeScreen::ReleaseBuffer() {
  // A bitmap cannot be deleted while selected into a DC, so the first one goes back in and the DC
  // is deleted before the bitmap. The handles end null, which lets Draw build everything anew.
  if (m_hMemDC) {
    SelectObject(m_hMemDC, m_hOldBmp);
    DeleteDC(m_hMemDC);
  }
  if (m_hMemBmp) DeleteObject(m_hMemBmp);
  if (m_hFont) DeleteObject(m_hFont);
  m_hMemDC = nullptr;
  m_hMemBmp = nullptr;
  m_hOldBmp = nullptr;
  m_hFont = nullptr;
}

// On a failed allocation the parts already made stay; the next call or the destructor deletes
// them, and pointers not yet set are null.
int CHomeScreen::CreateChildren() {
  DestroyChildren();
  if (!(m_pBackground = new (std::nothrow) CUIImage())) return 0;
  if (!(m_pLogo = new (std::nothrow) CUIImage())) return 0;
  for (CUIImage*& a : m_pAntenna)
    if (!(a = new (std::nothrow) CUIImage())) return 0;
  int count = CLauncherSettings::GetInstance()->GetEntryCount();
  for (int i = 0; i < count; i++) {
    CUIImageButton* b = new (std::nothrow) CUIImageButton();
    if (!b) return 0;
    m_buttons.push_back(b);
  }
  m_pVolume = new (std::nothrow) CUIImageButton();
  return m_pVolume != nullptr;
}

void CHomeScreen::DestroyChildren() {
  delete m_pBackground;
  delete m_pLogo;
  m_pBackground = m_pLogo = nullptr;
  for (CUIImage*& a : m_pAntenna) {
    delete a;
    a = nullptr;
  }
  for (CUIImageButton* b : m_buttons) delete b;
  m_buttons.clear();
  delete m_pVolume;
  m_pVolume = nullptr;
}

int CHomeScreen::Create(HWND owner) {
  if (!CreateChildren()) return 0;
  m_hOwner = owner;
  ShowImage(m_pBackground, LauncherImagePath(L"launcher_bg.bmp").c_str(), 0, 0, 800, 480);
  ShowImage(m_pLogo, LauncherImagePath(L"navi_logo.bmp").c_str(), 550, 0, 250, 100);
  for (int n = 0; n < ANTENNA_LEVELS; n++) {
    wchar_t name[32];
    wsprintf(name, L"antenna_lv%d.bmp", n);
    ShowImage(m_pAntenna[n], LauncherImagePath(name).c_str(), 40, 20, 65, 30);
  }
  CLauncherSettings* settings = CLauncherSettings::GetInstance();
  const LauncherEntry* entries = settings->GetEntries();
  if (!entries) return 0;
  // CreateChildren made one button per entry of the same settings, so i serves as the index into
  // both and as the button's id.
  for (size_t i = 0; i < m_buttons.size(); i++) {
    const LauncherEntry& e = entries[i];
    CUIImageButton* b = m_buttons[i];
    b->Setup(owner, e.enable ? BK_PUSH : BK_DISABLED, e.respath1, e.respath2, e.respath3);
    b->SetRect(e.x, e.y, e.w, e.h);
    b->SetId((int)i);
    b->SetVisible(1);
  }
  m_pVolume->Setup(owner, BK_TOGGLE, LauncherImagePath(L"launcher_vol.bmp").c_str(),
                   LauncherImagePath(L"launcher_vol_mute.bmp").c_str(), settings->GetImagePath().c_str());
  m_pVolume->SetRect(663, 414, 114, 49);
  m_pVolume->SetId(ID_VOLUME_BUTTON);
  m_pVolume->SetVisible(1);
  SendOwnScreenCmd(m_hOwner, SCR_INVALIDATE, (LPARAM)&m_rc);
  return 1;
}

int CHomeScreen::Draw(HDC hdc) {
  if (!m_nVisible) return 0;
  if (!m_pBackground || !m_pLogo || !m_pAntenna[m_nAntenna] || !m_pVolume) return 0;
  int w = GetWidth(), h = GetHeight();
  if (!m_hMemDC) {
    m_hMemDC = CreateCompatibleDC(hdc);
    // Made from hdc, not from the new memory DC, whose initial bitmap is monochrome and would give
    // a monochrome buffer. It keeps the size of the first paint.
    m_hMemBmp = CreateCompatibleBitmap(hdc, w, h);
    if (!m_hMemDC || !m_hMemBmp) {
      ReleaseBuffer();
      return 0;
    }
    m_hOldBmp = SelectObject(m_hMemDC, m_hMemBmp);
  }
  if (!m_hFont) m_hFont = CreateFontIndirect(&m_lfVolume);

  m_pBackground->Draw(m_hMemDC);
  m_pLogo->Draw(m_hMemDC);
  m_pAntenna[m_nAntenna]->Draw(m_hMemDC);
  for (CUIImageButton* b : m_buttons) b->Draw(m_hMemDC);
  // Read afresh at this paint: 0 puts the button down, another value puts it up.
  int volume = CLauncherSettings::GetInstance()->GetVolume();
  m_pVolume->SetState(volume == 0 ? BUTTON_STATE_DOWN : BUTTON_STATE_UP);
  m_pVolume->Draw(m_hMemDC);

  HGDIOBJ oldFont = SelectObject(m_hMemDC, m_hFont);
  SetTextColor(m_hMemDC, kVolumeNumberColour);
  SetBkMode(m_hMemDC, TRANSPARENT);
  wchar_t number[16];
  wsprintf(number, L"%d", volume);
  RECT rc = kVolumeNumber;
  DrawText(m_hMemDC, number, -1, &rc, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
  SelectObject(m_hMemDC, oldFont);

  BitBlt(hdc, m_rc.left, m_rc.top, w, h, m_hMemDC, 0, 0, SRCCOPY);
  return 1;
}

int CHomeScreen::OnMessage(UINT message, WPARAM code, LPARAM value) {
  // While the view is hidden the message is dropped whole, so an antenna level sent then is not
  // stored.
  if (!m_nVisible) return 0;
  if (IsScreenCmdMessage(message) && code == SCR_ANTENNA) {
    // Only 0..6 name a picture.
    m_nAntenna = value < 0 ? 0 : value >= ANTENNA_LEVELS ? ANTENNA_LEVELS - 1 : (int)value;
    if (m_hOwner) InvalidateRect(m_hOwner, nullptr, TRUE);
  }
  for (CUIImageButton* b : m_buttons) b->OnMessage(message, code, value);
  if (m_pVolume) m_pVolume->OnMessage(message, code, value);
  return 1;
}

int CHomeScreen::Refresh() {
  CLauncherSettings* settings = CLauncherSettings::GetInstance();
  const LauncherEntry* entries = settings->GetEntries();
  if (!entries) return 0;
  // The second bound keeps i within the buttons if the entry count has changed since Create or no
  // button exists yet; the search ends at the first exact title.
  for (int i = 0; i < settings->GetEntryCount() && i < (int)m_buttons.size(); i++) {
    if (wcscmp(entries[i].title, L"Vemo") == 0) {
      m_buttons[i]->SetPushKind();
      break;
    }
  }
  return (int)SendOwnScreenCmd(m_hOwner, SCR_INVALIDATE, (LPARAM)&m_rc);
}
