// Resource ids of the provisioning program.
#pragma once

#define IDD_PRAVIK_DIALOG 102

#define IDC_MODEM_SERIAL 1000  // edit: the modem's serial number
#define IDC_DIGIT_0 1001       // keypad "0"; "1" to "9" are 1002 to 1010
#define IDC_DIGIT_9 1010
#define IDC_PROVISION 1011  // "개통"
#define IDC_EXIT 1012       // "종료"
#define IDC_NUMBER 1013     // edit: the number entered
#define IDC_NUMBER_LABEL 1014
#define IDC_RESULT_LABEL 1015
#define IDC_STATUS 1016  // edit: status
#define IDC_ERASE 1017   // "지우기"
#define IDC_TIME_NOTE 1018
#define IDC_PROMPT 1019  // static: prompt line
#define IDC_SERIAL_LABEL 1020
#define IDC_DONE 1021        // "개통 완료"
#define IDC_DATA_RESET 1022  // "초기화"

#define IDT_VERIFY 1000  // verification, every second
#define IDT_SERIAL 1001  // modem serial number, every second until read

// Registers the program's dialog template.
void PravikRegisterResources();
