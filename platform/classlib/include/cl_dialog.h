// Dialogs: windows built from a template (size and places in dialog units,
// caption, style, controls), run modally (DoModal, ended by EndDialog) or
// modeless (Create, with an owner that destroys them with itself).
//
// Templates are defined in code, one per dialog id, and registered once per
// program (cl_dialog_table) as a program would ship them in its resources:
//
//   static const CL_DLGITEM kItems[] = {
//     CL_PUSHBUTTON(L"개통", 1011, 10, 10, 50, 20, 0),
//     CL_EDITTEXT(1013, 70, 10, 80, 14, ES_READONLY),
//   };
//   static const CL_DLGTEMPLATE kDialogs[] = {
//     {102, WS_POPUP | WS_VISIBLE, 0, 0, 0, 186, 138, L"", kItems, CL_COUNT(kItems)},
//   };
//   cl_dialog_table(kDialogs, CL_COUNT(kDialogs));
#pragma once

#include "cl_wnd.h"

struct CL_DLGITEM {
  LPCWSTR className;  // WC_BUTTON, WC_STATIC, WC_EDIT, WC_COMBOBOX
  LPCWSTR text;
  int id;       // -1 (IDC_STATIC) for a text nobody addresses
  DWORD style;  // WS_CHILD is added
  DWORD exStyle;
  short x, y, cx, cy;  // dialog units; a combo box's cy includes its list
};

struct CL_DLGTEMPLATE {
  UINT id;
  DWORD style;  // WS_POPUP, WS_VISIBLE, WS_CAPTION, DS_CENTER ...
  DWORD exStyle;
  short x, y, cx, cy;  // dialog units; cx, cy is the area below the caption
  LPCWSTR caption;
  const CL_DLGITEM* items;
  int count;
};

#define CL_COUNT(a) (static_cast<int>(sizeof(a) / sizeof((a)[0])))
#define IDC_STATIC (-1)

// The usual control kinds of a template (style adds to the kind's own).
#define CL_PUSHBUTTON(text, id, x, y, cx, cy, style) \
  { WC_BUTTON, text, id, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON | (style), 0, x, y, cx, cy }
#define CL_DEFPUSHBUTTON(text, id, x, y, cx, cy, style) \
  { WC_BUTTON, text, id, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON | (style), 0, x, y, cx, cy }
#define CL_CHECKBOX(text, id, x, y, cx, cy, style) \
  { WC_BUTTON, text, id, WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX | (style), 0, x, y, cx, cy }
// The first button of a radio group carries WS_GROUP.
#define CL_RADIOBUTTON(text, id, x, y, cx, cy, style) \
  { WC_BUTTON, text, id, WS_VISIBLE | BS_AUTORADIOBUTTON | (style), 0, x, y, cx, cy }
#define CL_GROUPBOX(text, id, x, y, cx, cy, style) \
  { WC_BUTTON, text, id, WS_VISIBLE | BS_GROUPBOX | (style), 0, x, y, cx, cy }
#define CL_LTEXT(text, id, x, y, cx, cy, style) \
  { WC_STATIC, text, id, WS_VISIBLE | SS_LEFT | (style), 0, x, y, cx, cy }
#define CL_CTEXT(text, id, x, y, cx, cy, style) \
  { WC_STATIC, text, id, WS_VISIBLE | SS_CENTER | (style), 0, x, y, cx, cy }
#define CL_RTEXT(text, id, x, y, cx, cy, style) \
  { WC_STATIC, text, id, WS_VISIBLE | SS_RIGHT | (style), 0, x, y, cx, cy }
#define CL_EDITTEXT(id, x, y, cx, cy, style) \
  { WC_EDIT, L"", id, WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_LEFT | (style), 0, x, y, cx, cy }
#define CL_COMBOBOX(id, x, y, cx, cy, style) \
  { WC_COMBOBOX, L"", id, WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST | (style), 0, x, y, cx, cy }

// Registers the program's dialog templates (the array must live as long as
// the program; a later table adds to and overrides earlier ones).
void cl_dialog_table(const CL_DLGTEMPLATE* templates, int count);
// The template of id, or NULL.
const CL_DLGTEMPLATE* cl_find_dialog(UINT id);

// The dialog font's base units: average character width (low word) and
// height (high word) in pixels.
LONG GetDialogBaseUnits();
// Dialog units to pixels: x * width / 4, y * height / 8 (rounded).
void cl_map_dialog_rect(RECT* r);
BOOL MapDialogRect(HWND dlg, LPRECT r);

class CDialog : public CWnd {
 public:
  explicit CDialog(UINT templateId = 0, CWnd* parent = nullptr);
  ~CDialog() override;

  // Runs the dialog modally: shows it, disables its owner, and handles
  // messages until EndDialog; returns the value given to EndDialog (-1 when
  // the template is missing or the window cannot be made).
  virtual INT_PTR DoModal();
  // A modeless dialog owned by parent (or the application's main window).
  virtual BOOL Create(UINT templateId, CWnd* parent = nullptr);
  // Ends a modal run with result (a modeless dialog is hidden).
  void EndDialog(int result);

  // Called after the controls exist, before the dialog shows. The base moves
  // the members to the controls (UpdateData(FALSE)). TRUE: the focus goes to
  // the first control that takes it.
  virtual BOOL OnInitDialog();
  // IDOK: takes the controls' data (UpdateData(TRUE)) and ends with IDOK.
  virtual void OnOK();
  // IDCANCEL (and WM_CLOSE): ends with IDCANCEL.
  virtual void OnCancel();

  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  UINT m_nIDHelp = 0;
  UINT m_nIDTemplate;
  CWnd* m_pParentWnd;

 protected:
  DECLARE_MESSAGE_MAP()
  LRESULT OnInitDialogMsg(WPARAM wParam, LPARAM lParam);

 private:
  // Makes the window and its controls and runs WM_INITDIALOG; the window
  // stays hidden.
  BOOL CreateFromTemplate(const CL_DLGTEMPLATE* t, HWND owner);
  void Paint();
  HWND OwnerFor(CWnd* parent) const;
  // The close box at the right end of a caption bar with WS_SYSMENU, in
  // client coordinates; empty without one.
  RECT CloseBoxRect() const;
  bool InCloseBox(LPARAM lParam) const;

  bool m_bModal = false;
  bool m_bEnded = false;
  int m_nModalResult = -1;
  bool m_bCaption = false;
  bool m_bClosePressed = false;  // a press began inside the close box
  HWND m_hWndFocus = nullptr;    // the focus to give back on activation
};
