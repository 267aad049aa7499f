// The provisioning dialog's template: the modem serial and the number on
// the left, the keypad below them, the provisioning buttons on the right.
#include "pravik_resource.h"

#include "classlib.h"

namespace {

// Describes the provisioning dialog as constant tables and hands them to the class library, which
// finds each control by its id. PravikRegisterResources has to run before the dialog is used.
#define DIGIT(n, x, y) CL_PUSHBUTTON(L## #n, IDC_DIGIT_0 + (n), x, y, 28, 14, 0)

// Keypad keys sit 30 units apart across and 16 down. DIGIT(7, 4, 106) makes the key L"7" with id
// 1001 + 7 = 1008, so the digit ids must stay consecutive.
const CL_DLGITEM kItems[] = {
    CL_LTEXT(L"모뎀 시리얼 번호", IDC_SERIAL_LABEL, 4, 6, 60, 10, 0),
    CL_EDITTEXT(IDC_MODEM_SERIAL, 66, 4, 80, 13, ES_READONLY),
    CL_RTEXT(L"Ver 1.30", IDC_STATIC, 150, 6, 34, 10, 0),
    CL_LTEXT(L"전화번호 입력", IDC_NUMBER_LABEL, 4, 22, 60, 10, 0),
    CL_EDITTEXT(IDC_NUMBER, 66, 20, 80, 13, ES_READONLY),
    CL_LTEXT(L"", IDC_PROMPT, 4, 36, 180, 18, 0),
    CL_LTEXT(L"결과", IDC_RESULT_LABEL, 4, 58, 20, 10, 0),
    CL_EDITTEXT(IDC_STATUS, 26, 56, 120, 13, ES_READONLY),
    DIGIT(1, 4, 74),
    DIGIT(2, 34, 74),
    DIGIT(3, 64, 74),
    DIGIT(4, 4, 90),
    DIGIT(5, 34, 90),
    DIGIT(6, 64, 90),
    DIGIT(7, 4, 106),
    DIGIT(8, 34, 106),
    DIGIT(9, 64, 106),
    CL_PUSHBUTTON(L"지우기", IDC_ERASE, 4, 122, 28, 14, 0),
    DIGIT(0, 34, 122),
    CL_PUSHBUTTON(L"개통", IDC_PROVISION, 100, 74, 40, 14, 0),
    CL_PUSHBUTTON(L"개통 완료", IDC_DONE, 100, 90, 40, 14, 0),
    CL_PUSHBUTTON(L"초기화", IDC_DATA_RESET, 100, 106, 40, 14, 0),
    CL_PUSHBUTTON(L"종료", IDC_EXIT, 100, 122, 40, 14, 0),
    CL_LTEXT(L"* 최대 1분의 개통 시간이               소요 됩니다.", IDC_TIME_NOTE, 144, 74, 40, 46, 0),
};

// The size leaves 2 units beyond the outermost controls: 144 + 40 = 184 of 186 across, 122 + 14 =
// 136 of 138 down.
const CL_DLGTEMPLATE kDialogs[] = {
    {IDD_PRAVIK_DIALOG, WS_POPUP | WS_VISIBLE, 0, 0, 0, 186, 138, L"", kItems, CL_COUNT(kItems)},
};

}  // namespace

void PravikRegisterResources() { cl_dialog_table(kDialogs, CL_COUNT(kDialogs)); }
