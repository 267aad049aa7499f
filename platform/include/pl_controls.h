// The standard control kinds of dialogs: class names, styles, messages and
// notifications of buttons, statics, edits and combo boxes, and dialog
// styles. The controls themselves are windows of the class library
// (platform/classlib), which registers these classes in each program.
#pragma once

#include "pl_user.h"

// ---- class names -------------------------------------------------------------
#define WC_BUTTON L"BUTTON"
#define WC_STATIC L"STATIC"
#define WC_EDIT L"EDIT"
#define WC_COMBOBOX L"COMBOBOX"

// ---- messages beyond the basic window layer ------------------------------------
#define WM_SETICON 0x0080
#define WM_GETICON 0x007F
// ICON_SMALL and ICON_BIG go in wParam of WM_SETICON and WM_GETICON to choose which of the
// window's two icons is meant.
#define ICON_SMALL 0
#define ICON_BIG 1
// lParam decides how wParam is read: nonzero means a control's window handle, zero means a step to
// the next or previous control.
#define WM_NEXTDLGCTL 0x0028
#define WM_GETDLGCODE 0x0087
#define WM_GETFONT 0x0031  // the font a control draws its text with (HFONT)

// ---- dialog styles -------------------------------------------------------------
#define DS_ABSALIGN 0x01L
#define DS_SETFONT 0x40L
#define DS_MODALFRAME 0x80L
#define DS_CENTER 0x0800L
#define DS_SETFOREGROUND 0x200L

// ---- buttons -------------------------------------------------------------------
#define BS_PUSHBUTTON 0x00000000L
// The button kinds are numbers in the low four bits, not flags. BS_AUTOCHECKBOX (3) contains the
// bits of kinds 1 and 2, so mask with BS_TYPEMASK before comparing: 0x2003 & 0xF is 3, a
// multi-line automatic check box.
#define BS_DEFPUSHBUTTON 0x00000001L
#define BS_CHECKBOX 0x00000002L
#define BS_AUTOCHECKBOX 0x00000003L
#define BS_RADIOBUTTON 0x00000004L
#define BS_3STATE 0x00000005L
#define BS_AUTO3STATE 0x00000006L
#define BS_GROUPBOX 0x00000007L
#define BS_AUTORADIOBUTTON 0x00000009L
#define BS_TYPEMASK 0x0000000FL
#define BS_LEFT 0x00000100L
#define BS_RIGHT 0x00000200L
// Centre is the left and right bits together. Test both bits at once, or centred text is taken for
// left-aligned.
#define BS_CENTER 0x00000300L
#define BS_MULTILINE 0x00002000L
#define BM_GETCHECK 0x00F0
#define BM_SETCHECK 0x00F1
#define BM_GETSTATE 0x00F2
#define BM_SETSTATE 0x00F3
#define BM_SETSTYLE 0x00F4
#define BM_CLICK 0x00F5
#define BST_UNCHECKED 0x0000
#define BST_CHECKED 0x0001
#define BST_INDETERMINATE 0x0002
// Pushed and focus are separate bits that BM_GETSTATE can combine with the check state in the low
// two bits.
#define BST_PUSHED 0x0004
#define BST_FOCUS 0x0008
#define BN_CLICKED 0

// ---- statics -------------------------------------------------------------------
#define SS_LEFT 0x00000000L
#define SS_CENTER 0x00000001L
#define SS_RIGHT 0x00000002L
#define SS_ICON 0x00000003L
// Static kinds are numbers as well; apply this mask before comparing, since the flags below share
// the same style word.
#define SS_TYPEMASK 0x0000001FL
#define SS_NOPREFIX 0x00000080L
#define SS_NOTIFY 0x00000100L
#define SS_CENTERIMAGE 0x00000200L
#define STM_SETICON 0x0170
#define STM_GETICON 0x0171
#define STN_CLICKED 0

// ---- edits ---------------------------------------------------------------------
#define ES_LEFT 0x0000L
#define ES_CENTER 0x0001L
#define ES_RIGHT 0x0002L
#define ES_MULTILINE 0x0004L
#define ES_UPPERCASE 0x0008L
#define ES_LOWERCASE 0x0010L
#define ES_PASSWORD 0x0020L
#define ES_AUTOVSCROLL 0x0040L
#define ES_AUTOHSCROLL 0x0080L
#define ES_NOHIDESEL 0x0100L
#define ES_READONLY 0x0800L
#define ES_WANTRETURN 0x1000L
#define ES_NUMBER 0x2000L
#define EM_GETSEL 0x00B0
#define EM_SETSEL 0x00B1
#define EM_SCROLL 0x00B5
#define EM_LINESCROLL 0x00B6
#define EM_SCROLLCARET 0x00B7
#define EM_GETMODIFY 0x00B8
#define EM_SETMODIFY 0x00B9
#define EM_GETLINECOUNT 0x00BA
#define EM_LINEINDEX 0x00BB
#define EM_LINEFROMCHAR 0x00C9
#define EM_LINELENGTH 0x00C1
#define EM_REPLACESEL 0x00C2
// The first WORD of the buffer passed in lParam must hold its size in characters, and the copied
// line gets no terminator.
#define EM_GETLINE 0x00C4
#define EM_LIMITTEXT 0x00C5
#define EM_SETLIMITTEXT EM_LIMITTEXT
#define EM_GETFIRSTVISIBLELINE 0x00CE
#define EM_SETREADONLY 0x00CF
#define EM_GETLIMITTEXT 0x00D5
#define EN_SETFOCUS 0x0100
#define EN_KILLFOCUS 0x0200
#define EN_CHANGE 0x0300
#define EN_UPDATE 0x0400
#define EN_MAXTEXT 0x0501
#define EN_VSCROLL 0x0602
// The SB values are the scroll actions passed in wParam of EM_SCROLL.
#define SB_LINEUP 0
#define SB_LINEDOWN 1
#define SB_PAGEUP 2
#define SB_PAGEDOWN 3
#define SB_TOP 6
#define SB_BOTTOM 7

// ---- combo boxes ---------------------------------------------------------------
#define CBS_SIMPLE 0x0001L
#define CBS_DROPDOWN 0x0002L
// The value is the bits of CBS_SIMPLE and CBS_DROPDOWN together, so compare the low two bits as a
// number instead of testing one of them.
#define CBS_DROPDOWNLIST 0x0003L
#define CBS_SORT 0x0100L
// Also the answer of CB_GETCURSEL when nothing is selected, so check for it before using the
// result as an index.
#define CB_ERR (-1)
#define CB_ERRSPACE (-2)
#define CB_ADDSTRING 0x0143
#define CB_DELETESTRING 0x0144
#define CB_GETCOUNT 0x0146
#define CB_GETCURSEL 0x0147
#define CB_GETLBTEXT 0x0148
// The length excludes the terminator; a buffer for CB_GETLBTEXT needs one character more.
#define CB_GETLBTEXTLEN 0x0149
#define CB_INSERTSTRING 0x014A
#define CB_RESETCONTENT 0x014B
#define CB_SETCURSEL 0x014E
#define CB_SHOWDROPDOWN 0x014F
#define CB_GETITEMDATA 0x0150
#define CB_SETITEMDATA 0x0151
#define CB_GETDROPPEDSTATE 0x0157
#define CB_FINDSTRINGEXACT 0x0158
// Notification codes travel in the high word of WM_COMMAND's wParam, where -1 appears as 0xFFFF.
// Convert the word to a signed short before comparing.
#define CBN_ERRSPACE (-1)
#define CBN_SELCHANGE 1
#define CBN_DBLCLK 2
#define CBN_SETFOCUS 3
#define CBN_KILLFOCUS 4
#define CBN_DROPDOWN 7
#define CBN_CLOSEUP 8
