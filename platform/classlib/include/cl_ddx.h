// Data exchange between a dialog's members and its controls. DoDataExchange
// lists one DDX_ call per member; UpdateData(FALSE) runs them towards the
// controls, UpdateData(TRUE) back into the members (a text that is not a
// number for a number member fails the exchange with a box and the focus on
// that control, leaving the member as it was).
#pragma once

#include "cl_wnd.h"

class CDataExchange {
 public:
  CDataExchange(CWnd* dlg, BOOL saveAndValidate) : m_pDlgWnd(dlg), m_bSaveAndValidate(saveAndValidate) {}
  // The control of id (NULL when the dialog lacks it).
  HWND PrepareCtrl(int id);
  // Reports a failed check on the control last prepared.
  void Fail(LPCWSTR message);

  CWnd* m_pDlgWnd;
  BOOL m_bSaveAndValidate;  // TRUE: controls -> members
  BOOL m_bFailed = FALSE;
  HWND m_hWndLastControl = nullptr;
};

void DDX_Text(CDataExchange* dx, int id, CString& value);
void DDX_Text(CDataExchange* dx, int id, int& value);
void DDX_Text(CDataExchange* dx, int id, UINT& value);
void DDX_Text(CDataExchange* dx, int id, long& value);
void DDX_Text(CDataExchange* dx, int id, double& value);
// Joins control (a member object) to the dialog's control id, once.
void DDX_Control(CDataExchange* dx, int id, CWnd& control);
// A check box: BST_UNCHECKED, BST_CHECKED or BST_INDETERMINATE.
void DDX_Check(CDataExchange* dx, int id, int& value);
// A radio group starting at id (up to the next WS_GROUP): the index of the
// checked button, -1 when none.
void DDX_Radio(CDataExchange* dx, int id, int& value);
// A combo box's selected index (-1 none).
void DDX_CBIndex(CDataExchange* dx, int id, int& value);
// A combo box's selected text; towards the control, selects the exact match.
void DDX_CBString(CDataExchange* dx, int id, CString& value);
