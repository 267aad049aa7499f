// Resource ids of the factory test program.
#pragma once

#define IDD_QUADDLE_DIALOG 102
#define IDR_MAINFRAME 128  // the program icon

// "MODEM"
#define IDC_SEND_MSG 1000
#define IDC_NUMBER 1002  // edit: the number (and the volume/gain level)
#define IDC_READ_MSG 1004
#define IDC_MODEM_STATUS 1006
#define IDC_MESSAGE 1007  // multi-line edit: the message box
#define IDC_MODEM_RESET 1008
#define IDC_DIAL 1009
#define IDC_RAS_DIAL 1010
#define IDC_MY_NUMBER 1011
#define IDC_KEYBOARD 1012
#define IDC_GPS_INFO 1013
#define IDC_GPS_RESET 1014
#define IDC_RAS_STATUS 1015
#define IDC_PAY 1016
#define IDC_STATUS 1017  // edit: the status line
#define IDC_HANG_UP 1018
#define IDC_ANSWER 1019
#define IDC_SAVE_LOG 1020  // "Namming"
#define IDC_VERSION 1041
#define IDC_VOLUME 1042
#define IDC_MIC_GAIN 1043
#define IDC_READ_VOL 1044
#define IDC_DTMF 1045

// "GPIO"
#define IDC_GPIO_READ 1021
#define IDC_GPIO_WRITE 1022
#define IDC_GPIO_THREAD 1033
#define IDC_GPIO_PIN 1034    // edit: pin number
#define IDC_GPIO_VALUE 1035  // edit: value in, result out

// "STM32"
#define IDC_STM_TX 1023  // multi-line edit
#define IDC_STM_RX 1024  // multi-line edit
#define IDC_STM_SEND 1025
#define IDC_STM_OPEN 1026
#define IDC_STM_ACC 1027
#define IDC_STM_ADC 1028
#define IDC_STM_VERSION 1029
#define IDC_STM_AGING 1030
#define IDC_UART1 1031
#define IDC_UART2 1032
#define IDC_STM_REBOOT 1057
#define IDC_STM_LOG 1059
#define IDC_STM_WATCHDOG 1060
#define IDC_STM_GPS_INTERNAL 1061
#define IDC_STM_GPS_EXTERNAL 1062

// "WAV" (and the power controller's register write)
#define IDC_WAV_RECORD 1036
#define IDC_WAV_PLAY 1037
#define IDC_REG_APPLY 1038
#define IDC_WAV_SECONDS 1039  // edit: recording length
#define IDC_REG_VALUE 1040    // edit: register value (hex)
#define IDC_REG_ADDRESS 1058  // edit: register (hex)

// "COM"
#define IDC_COM_OPEN 1046
#define IDC_COM_CLOSE 1047
#define IDC_NAV_GPS_APPLY 1050
#define IDC_COM_STATUS 1051    // edit: COM status line
#define IDC_COM_RX 1052        // multi-line edit: what arrived last
#define IDC_COM_CAPTURE 1053   // "로그수집"
#define IDC_COM_PORT 1054      // selector
#define IDC_COM_SPEED 1055     // selector
#define IDC_NAV_GPS_PORT 1056  // selector

// Timers of the dialog.
#define IDT_AGING 1       // aging resend
#define IDT_PLAY_END 2    // end of playback
#define IDT_RECORD_END 3  // end of recording

// Registers the program's dialog template and icon.
void QuaddleRegisterResources();
