// Resource ids of the self-diagnosis program: the menu, the automatic page,
// the modem page, the GPS page and the version page.
#pragma once

#define IDD_DORVANE_DIALOG 102
#define IDR_MAINFRAME 128
#define IDD_SELF 129
#define IDD_CDMA 130
#define IDD_GPS 131
#define IDD_SWVERSION 133

// Menu
#define IDC_AUTO 1000
#define IDC_MODEM 1001
#define IDC_GPS_PAGE 1003
#define IDC_MENU_EXIT 1005
#define IDC_NAM 1007
#define IDC_TASKMGR 1031
#define IDC_REGEDIT 1032
#define IDC_VERSION 1034
#define IDC_QUADDLE 1035

// Automatic page
#define IDC_SELF_MODEM 1006
#define IDC_SELF_MODEM_RESULT 1020
#define IDC_SELF_GPS 1009
#define IDC_SELF_GPS_RESULT 1022
#define IDC_SELF_BACK 1013

// Modem page
#define IDC_CDMA_STATUS 1004
#define IDC_CDMA_BACK 1014
#define IDC_CDMA_NUMBER 1015
#define IDC_CDMA_STATE 1016
#define IDC_CDMA_RSSI 1017
#define IDC_CDMA_CALL_RESULT 1018
#define IDC_CDMA_ECIO 1019
#define IDC_CDMA_DATA_RESULT 1020
#define IDC_CDMA_CALL 1024
#define IDC_CDMA_HINT 1027
#define IDC_CDMA_PROGRESS 1028
#define IDC_CDMA_DATA 1049
#define IDC_CDMA_SERIAL 1050

// GPS page
#define IDC_GPS_HINT 1021
#define IDC_GPS_COLD 1023
#define IDC_GPS_BACK 1025
#define IDC_GPS_STATUS 1026
#define IDC_GPS_SATS 1028
#define IDC_GPS_VALID 1029
#define IDC_GPS_SPEED 1030
#define IDC_GPS_LON 1031
#define IDC_GPS_LAT 1032
#define IDC_GPS_TIME 1033
#define IDC_GPS_QUALITY 1034
#define IDC_GPS_WARM 1047
#define IDC_GPS_HOT 1048
#define IDC_GPS_PROGRESS 1053

// Version page
#define IDC_VER_BACK 1051
#define IDC_VER_LIST 1052

// Page messages to the automatic page (lParam: a text the receiver frees).
#define WM_DIAG_MODEM_REPORT 1125
#define WM_DIAG_GPS_REPORT 1126

// Registers the program's dialog templates.
void DorvaneRegisterResources();
