// The factory test dialog's template: five groups on one 454 x 324 face,
// the modem on top, the power controller below it, the serial ports on the
// lower left, GPIO and audio on the lower right; and the program icon.
#include "quaddle_resource.h"

#include "classlib.h"

namespace {

// Describes the dialog's controls, its frame and its icon as constant tables and hands them to the
// class library in a single call. The item array feeds the one dialog template and the drawing
// function feeds the one icon entry. Registration has to run before a dialog with
// IDD_QUADDLE_DIALOG is created; the test fixture does it once per suite. BTN fixes the button
// height at 14 units.
#define BTN(text, id, x, y, cx) CL_PUSHBUTTON(text, id, x, y, cx, 14, 0)
// ES_WANTRETURN lets Enter start a new line in the box instead of pressing the dialog's default
// button.
#define MULTI (ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | WS_VSCROLL)

// The order of the entries is also the Tab order. WS_GROUP on UART1 starts a radio group that
// UART2, without the flag, belongs to. The modem buttons stand on a grid of 48 by 16 units, which
// leaves 3 units between columns and 2 between rows. A combo box's height, such as 90, includes
// its dropped list. The captions of IDC_STM_OPEN, IDC_STM_AGING and IDC_RAS_DIAL are starting
// values that the handlers replace.
const CL_DLGITEM kItems[] = {
    // "MODEM"
    CL_GROUPBOX(L"MODEM", IDC_STATIC, 7, 3, 438, 94, 0),
    CL_LTEXT(L"Status :", IDC_STATIC, 13, 14, 32, 10, 0),
    CL_EDITTEXT(IDC_STATUS, 46, 12, 196, 13, ES_AUTOHSCROLL),
    CL_LTEXT(L"Number :", IDC_STATIC, 13, 29, 32, 10, 0),
    CL_EDITTEXT(IDC_NUMBER, 46, 27, 96, 13, ES_AUTOHSCROLL),
    CL_LTEXT(L"MSG:", IDC_STATIC, 13, 44, 32, 10, 0),
    CL_EDITTEXT(IDC_MESSAGE, 46, 42, 196, 51, MULTI),
    BTN(L"Send MSG", IDC_SEND_MSG, 250, 11, 45),
    BTN(L"Read Msg", IDC_READ_MSG, 298, 11, 45),
    BTN(L"Dial", IDC_DIAL, 346, 11, 45),
    BTN(L"HangUP", IDC_HANG_UP, 394, 11, 45),
    BTN(L"Answer", IDC_ANSWER, 250, 27, 45),
    BTN(L"DTMF", IDC_DTMF, 298, 27, 45),
    BTN(L"Status", IDC_MODEM_STATUS, 346, 27, 45),
    BTN(L"Reset", IDC_MODEM_RESET, 394, 27, 45),
    BTN(L"My number", IDC_MY_NUMBER, 250, 43, 45),
    BTN(L"RAS Dial", IDC_RAS_DIAL, 298, 43, 45),
    BTN(L"RAS Status", IDC_RAS_STATUS, 346, 43, 45),
    BTN(L"Pay Off", IDC_PAY, 394, 43, 45),
    BTN(L"GPSInfo", IDC_GPS_INFO, 250, 59, 45),
    BTN(L"GPS Reset", IDC_GPS_RESET, 298, 59, 45),
    BTN(L"Version", IDC_VERSION, 346, 59, 45),
    BTN(L"Namming", IDC_SAVE_LOG, 394, 59, 45),
    BTN(L"Volume", IDC_VOLUME, 250, 75, 45),
    BTN(L"MicGain", IDC_MIC_GAIN, 298, 75, 45),
    BTN(L"Read Vol", IDC_READ_VOL, 346, 75, 45),
    BTN(L"KeyBoard", IDC_KEYBOARD, 394, 75, 45),

    // "STM32"
    CL_GROUPBOX(L"STM32", IDC_STATIC, 7, 97, 438, 92, 0),
    CL_LTEXT(L"TX", IDC_STATIC, 13, 110, 14, 10, 0),
    CL_EDITTEXT(IDC_STM_TX, 28, 108, 156, 36, MULTI),
    CL_LTEXT(L"RX", IDC_STATIC, 13, 150, 14, 10, 0),
    CL_EDITTEXT(IDC_STM_RX, 28, 148, 156, 37, MULTI),
    CL_RADIOBUTTON(L"UART1", IDC_UART1, 192, 108, 44, 12, WS_GROUP | WS_TABSTOP),
    CL_RADIOBUTTON(L"UART2", IDC_UART2, 240, 108, 44, 12, 0),
    BTN(L"Open", IDC_STM_OPEN, 292, 107, 48),
    BTN(L"Send", IDC_STM_SEND, 344, 107, 48),
    BTN(L"AGING", IDC_STM_AGING, 396, 107, 45),
    BTN(L"ACC", IDC_STM_ACC, 192, 128, 48),
    BTN(L"ADC", IDC_STM_ADC, 244, 128, 48),
    BTN(L"버전읽기", IDC_STM_VERSION, 296, 128, 48),
    BTN(L"Reboot", IDC_STM_REBOOT, 348, 128, 45),
    BTN(L"와치독 끄기", IDC_STM_WATCHDOG, 192, 148, 64),
    BTN(L"로그 ON", IDC_STM_LOG, 260, 148, 48),
    BTN(L"내장 GPS", IDC_STM_GPS_INTERNAL, 312, 148, 48),
    BTN(L"외장 GPS", IDC_STM_GPS_EXTERNAL, 364, 148, 48),

    // "COM"
    CL_GROUPBOX(L"COM", IDC_STATIC, 7, 190, 244, 128, 0),
    CL_LTEXT(L"Port:", IDC_STATIC, 13, 204, 22, 10, 0),
    CL_COMBOBOX(IDC_COM_PORT, 36, 202, 50, 90, WS_VSCROLL),
    CL_LTEXT(L"Speed:", IDC_STATIC, 92, 204, 26, 10, 0),
    CL_COMBOBOX(IDC_COM_SPEED, 120, 202, 54, 60, 0),
    BTN(L"OPEN", IDC_COM_OPEN, 180, 201, 32),
    BTN(L"CLOSE", IDC_COM_CLOSE, 214, 201, 32),
    BTN(L"로그수집", IDC_COM_CAPTURE, 13, 219, 70),
    CL_LTEXT(L"Vemo GPS Port:", IDC_STATIC, 88, 221, 56, 10, 0),
    CL_COMBOBOX(IDC_NAV_GPS_PORT, 146, 219, 50, 90, WS_VSCROLL),
    BTN(L"Vemo GPS 포트 변경 적용", IDC_NAV_GPS_APPLY, 13, 236, 110),
    CL_EDITTEXT(IDC_COM_STATUS, 128, 237, 118, 13, ES_AUTOHSCROLL),
    CL_EDITTEXT(IDC_COM_RX, 13, 254, 233, 60, MULTI),

    // "GPIO"
    CL_GROUPBOX(L"GPIO", IDC_STATIC, 257, 193, 188, 62, 0),
    CL_LTEXT(L"Pin Number:", IDC_STATIC, 263, 205, 44, 10, 0),
    CL_EDITTEXT(IDC_GPIO_PIN, 308, 203, 36, 13, 0),
    CL_LTEXT(L"Result =>", IDC_STATIC, 263, 221, 44, 10, 0),
    CL_EDITTEXT(IDC_GPIO_VALUE, 308, 219, 132, 13, ES_AUTOHSCROLL),
    BTN(L"읽기", IDC_GPIO_READ, 263, 237, 50),
    BTN(L"쓰기", IDC_GPIO_WRITE, 317, 237, 50),
    BTN(L"Thread On", IDC_GPIO_THREAD, 371, 237, 60),

    // "WAV"
    CL_GROUPBOX(L"WAV", IDC_STATIC, 258, 257, 187, 61, 0),
    CL_LTEXT(L"How long", IDC_STATIC, 264, 270, 32, 10, 0),
    CL_EDITTEXT(IDC_WAV_SECONDS, 298, 268, 28, 13, 0),
    CL_LTEXT(L"Sec", IDC_STATIC, 328, 270, 14, 10, 0),
    BTN(L"Record", IDC_WAV_RECORD, 346, 267, 44),
    BTN(L"Play", IDC_WAV_PLAY, 394, 267, 44),
    CL_LTEXT(L"Reg", IDC_STATIC, 264, 291, 16, 10, 0),
    CL_EDITTEXT(IDC_REG_ADDRESS, 282, 289, 44, 13, 0),
    CL_LTEXT(L"Val", IDC_STATIC, 330, 291, 14, 10, 0),
    CL_EDITTEXT(IDC_REG_VALUE, 346, 289, 44, 13, 0),
    BTN(L"Apply", IDC_REG_APPLY, 394, 288, 44),
};

// CL_COUNT takes the number of controls from the array, so a control added to kItems needs no
// change here. Without WS_THICKFRAME the user cannot resize the dialog, which the fixed positions
// rely on.
const CL_DLGTEMPLATE kDialogs[] = {
    {IDD_QUADDLE_DIALOG, WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU, 0, 0, 0, 454, 324, L"Quaddle(1.31)", kItems,
     CL_COUNT(kItems)},
};

// A test meter: a dark face with a green needle.
void DrawIcon(HDC dc, int size) {
  RECT all{0, 0, size, size};
  HBRUSH face = CreateSolidBrush(RGB(32, 48, 64));
  FillRect(dc, &all, face);
  DeleteObject(face);
  // One eighth of the icon's size, but at least 1: size 32 gives a width of 4, size 7 would give 0
  // and takes 1.
  HPEN pen = CreatePen(PS_SOLID, size / 8 > 0 ? size / 8 : 1, RGB(64, 224, 96));
  HGDIOBJ old = SelectObject(dc, pen);
  // Multiplying before dividing keeps the precision: at size 20 the y is 140 / 8 = 17. At size 32
  // the needle runs from (16, 28) up to (28, 8).
  MoveToEx(dc, size / 2, size * 7 / 8, nullptr);
  LineTo(dc, size * 7 / 8, size / 4);
  // A pen must not be deleted while it is selected, so the caller's pen goes back into the dc
  // first.
  SelectObject(dc, old);
  DeleteObject(pen);
}

const CL_ICON kIcons[] = {{IDR_MAINFRAME, DrawIcon}};

}  // namespace

// Both tables have static storage and stay valid after this call.
void QuaddleRegisterResources() {
  cl_dialog_table(kDialogs, CL_COUNT(kDialogs));
  cl_icon_table(kIcons, CL_COUNT(kIcons));
}
