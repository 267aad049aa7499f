// The self-diagnosis program's templates, all 202 x 145 dialog units.
#include "dorvane_resource.h"

#include <shared/window_names.h>

#include "classlib.h"

namespace {

const CL_DLGITEM kMenu[] = {
    CL_RTEXT(L"Ver 1.0", IDC_STATIC, 160, 2, 38, 10, 0),
    CL_PUSHBUTTON(L"자가진단(AUTO)", IDC_AUTO, 8, 14, 90, 22, 0),
    CL_PUSHBUTTON(L"모뎀 진단", IDC_MODEM, 8, 40, 90, 22, 0),
    CL_PUSHBUTTON(L"GPS 진단", IDC_GPS_PAGE, 8, 66, 90, 22, 0),
    CL_PUSHBUTTON(L"NAM", IDC_NAM, 8, 92, 90, 22, 0),
    CL_PUSHBUTTON(L"TaskMgr", IDC_TASKMGR, 104, 14, 90, 22, 0),
    CL_PUSHBUTTON(L"RegEdit", IDC_REGEDIT, 104, 40, 90, 22, 0),
    CL_PUSHBUTTON(L"Quaddle", IDC_QUADDLE, 104, 66, 90, 22, 0),
    CL_PUSHBUTTON(L"버전 체크", IDC_VERSION, 104, 92, 90, 22, 0),
    CL_PUSHBUTTON(L"종료", IDC_MENU_EXIT, 8, 118, 186, 22, 0),
};

const CL_DLGITEM kSelf[] = {
    CL_LTEXT(L"Modem : ", IDC_STATIC, 6, 10, 30, 10, 0),
    CL_EDITTEXT(IDC_SELF_MODEM, 40, 8, 156, 13, ES_READONLY),
    CL_LTEXT(L"", IDC_SELF_MODEM_RESULT, 6, 26, 190, 40, 0),
    CL_LTEXT(L"GPS : ", IDC_STATIC, 6, 72, 30, 10, 0),
    CL_EDITTEXT(IDC_SELF_GPS, 40, 70, 156, 13, ES_READONLY),
    CL_LTEXT(L"", IDC_SELF_GPS_RESULT, 6, 88, 190, 30, 0),
    CL_PUSHBUTTON(L"이전 메뉴", IDC_SELF_BACK, 140, 124, 56, 16, 0),
};

const CL_DLGITEM kCdma[] = {
    CL_LTEXT(L"전화번호", IDC_STATIC, 4, 4, 50, 10, 0),
    CL_EDITTEXT(IDC_CDMA_NUMBER, 56, 2, 80, 12, ES_READONLY),
    CL_LTEXT(L"시리얼넘버", IDC_STATIC, 4, 17, 50, 10, 0),
    CL_EDITTEXT(IDC_CDMA_SERIAL, 56, 15, 80, 12, ES_READONLY),
    CL_LTEXT(L"수신감도(RSSI)", IDC_STATIC, 4, 30, 50, 10, 0),
    CL_EDITTEXT(IDC_CDMA_RSSI, 56, 28, 40, 12, ES_READONLY),
    CL_LTEXT(L"수신감도(Ec/Io)", IDC_STATIC, 100, 30, 50, 10, 0),
    CL_EDITTEXT(IDC_CDMA_ECIO, 152, 28, 40, 12, ES_READONLY),
    CL_LTEXT(L"모뎀 상태", IDC_STATIC, 4, 43, 50, 10, 0),
    CL_EDITTEXT(IDC_CDMA_STATE, 56, 41, 136, 12, ES_READONLY),
    CL_LTEXT(L"콜 테스트", IDC_STATIC, 4, 58, 50, 10, 0),
    CL_PUSHBUTTON(L"CALL TEST", IDC_CDMA_CALL, 56, 56, 50, 14, 0),
    CL_EDITTEXT(IDC_CDMA_CALL_RESULT, 110, 57, 82, 12, ES_READONLY),
    CL_LTEXT(L"데이터 테스트", IDC_STATIC, 4, 74, 50, 10, 0),
    CL_PUSHBUTTON(L"DATA TEST", IDC_CDMA_DATA, 56, 72, 50, 14, 0),
    CL_EDITTEXT(IDC_CDMA_DATA_RESULT, 110, 73, 82, 12, ES_READONLY),
    CL_RTEXT(L"", IDC_CDMA_PROGRESS, 4, 89, 188, 10, 0),
    CL_EDITTEXT(IDC_CDMA_STATUS, 4, 100, 188, 12, ES_READONLY),
    CL_LTEXT(L"건물등의 실내에서는 테스트가 원할하지 않을 수 있습니다.", IDC_CDMA_HINT, 4, 114, 130, 28, 0),
    CL_PUSHBUTTON(L"이전 메뉴", IDC_CDMA_BACK, 140, 126, 56, 16, 0),
};

const CL_DLGITEM kGps[] = {
    CL_PUSHBUTTON(L"GPS 진단 시작\n  (Cold Reset)", IDC_GPS_COLD, 4, 4, 56, 24, BS_MULTILINE),
    CL_PUSHBUTTON(L"Warm Reset", IDC_GPS_WARM, 64, 4, 44, 24, 0),
    CL_PUSHBUTTON(L"Hot Reset", IDC_GPS_HOT, 112, 4, 42, 24, 0),
    CL_PUSHBUTTON(L"이전 메뉴", IDC_GPS_BACK, 158, 4, 40, 24, 0),
    CL_LTEXT(L"위성 개수", IDC_STATIC, 4, 32, 34, 10, 0),
    CL_EDITTEXT(IDC_GPS_SATS, 40, 30, 24, 12, ES_READONLY),
    CL_LTEXT(L"유효성", IDC_STATIC, 68, 32, 24, 10, 0),
    CL_EDITTEXT(IDC_GPS_VALID, 94, 30, 24, 12, ES_READONLY),
    CL_LTEXT(L"신호세기", IDC_STATIC, 122, 32, 30, 10, 0),
    CL_EDITTEXT(IDC_GPS_QUALITY, 154, 30, 24, 12, ES_READONLY),
    CL_LTEXT(L"속도", IDC_STATIC, 4, 46, 34, 10, 0),
    CL_EDITTEXT(IDC_GPS_SPEED, 40, 44, 60, 12, ES_READONLY),
    CL_LTEXT(L"km/h", IDC_STATIC, 102, 46, 20, 10, 0),
    CL_LTEXT(L"위도", IDC_STATIC, 4, 60, 34, 10, 0),
    CL_EDITTEXT(IDC_GPS_LAT, 40, 58, 60, 12, ES_READONLY),
    CL_LTEXT(L"경도", IDC_STATIC, 104, 60, 20, 10, 0),
    CL_EDITTEXT(IDC_GPS_LON, 126, 58, 60, 12, ES_READONLY),
    CL_LTEXT(L"날짜/시간(GMT)", IDC_STATIC, 4, 74, 52, 10, 0),
    CL_EDITTEXT(IDC_GPS_TIME, 58, 72, 128, 12, ES_READONLY),
    CL_EDITTEXT(IDC_GPS_STATUS, 4, 88, 182, 12, ES_READONLY | ES_RIGHT),
    CL_LTEXT(L"", IDC_GPS_PROGRESS, 4, 100, 182, 10, 0),
    CL_LTEXT(L"측정시 실내나 높은 건물이 많은 곳, 흐린날 에는 측정이 원할히 진행되지 않을 수 있습니다.", IDC_GPS_HINT,
             4, 111, 194, 21, 0),
    CL_LTEXT(L"측정시 주변 환경에 따라 최대 약 1분 정도 소요 됩니다.", IDC_STATIC, 4, 132, 194, 10, 0),
};

const CL_DLGITEM kVersion[] = {
    CL_LTEXT(L"EXE File Version", IDC_STATIC, 4, 4, 100, 10, 0),
    CL_EDITTEXT(IDC_VER_LIST, 4, 16, 194, 104, ES_READONLY | ES_MULTILINE | WS_VSCROLL),
    CL_PUSHBUTTON(L"이전 메뉴", IDC_VER_BACK, 140, 124, 58, 16, 0),
};

const CL_DLGTEMPLATE kDialogs[] = {
    // The menu has no caption bar; its title is how the Launcher finds a
    // running self-diagnosis to bring it to the front instead of starting
    // another.
    {IDD_DORVANE_DIALOG, WS_POPUP | WS_VISIBLE, 0, 0, 0, 202, 145, names::kDorvane, kMenu, CL_COUNT(kMenu)},
    {IDD_SELF, WS_POPUP | WS_VISIBLE, 0, 0, 0, 202, 145, L"", kSelf, CL_COUNT(kSelf)},
    {IDD_CDMA, WS_POPUP | WS_VISIBLE, 0, 0, 0, 202, 145, L"", kCdma, CL_COUNT(kCdma)},
    {IDD_GPS, WS_POPUP, 0, 0, 0, 202, 145, L"", kGps, CL_COUNT(kGps)},
    {IDD_SWVERSION, WS_POPUP, 0, 0, 0, 202, 145, L"", kVersion, CL_COUNT(kVersion)},
};

}  // namespace

void DorvaneRegisterResources() { cl_dialog_table(kDialogs, CL_COUNT(kDialogs)); }
