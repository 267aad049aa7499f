// The emulated terminal's own devices as its control tool and tests see them:
// the GPIO pins, the ignition line, the backlight, the volume and the power
// requests of the programs. System code never includes this header; it uses
// the stream drivers ("PIO1:", "BKL1:", "CAM1:", "STM1:", "COM2:") and the
// wave calls (pl_wave.h).
//
// State lives under <root>/run, shared by every program of the device:
// run/terminal.state (pins, ignition, backlight, volume), run/power_request
// (what a program asked of the power controller) and the device logs
// run/log/devices.log, gps_ubx.log, sound.log and power.log.
#pragma once

#include <string>

#include "pl_types.h"

// GPIO pins that the terminal's programs watch (the event bit of each is
// what IOCTL_GPIO_WAIT_ON_MASK reports).
#define PL_PIN_KEY0 0      // event 0x08; keys 1..3 are pins 1..3, events 0x10, 0x20, 0x40
#define PL_PIN_REVERSE 40  // event 0x04
// Sets a pin's level (0 or 1). A change of a watched pin is a pin event that
// wakes the GPIO waits of every program. Keys and the reverse gear are
// active low: level 0 = pressed / engaged. False for a pin above 255.
bool pl_gpio_set_level(int pin, int level);
int pl_gpio_level(int pin);
// The event bit of a pin (0: changes of this pin raise no event).
DWORD pl_gpio_event_bit(int pin);

// The ignition (ACC) line as the power controller reports it: true = on.
void pl_ignition_set(bool on);
bool pl_ignition_on();

// What the programs asked of the power controller and GPIO: "off" (power
// cut), "reboot", or "" for nothing. Taking it clears it. The emulated
// terminal's supervisor acts on it; the host is never touched.
void pl_power_request(const char* what);
std::string pl_power_take_request();

// Live changes to the GPS receiver "COM2:", followed by every program that
// reads it from its next read on: "fix LAT LON SPEED COURSE" (a fix there;
// degrees, knots, degrees), "nofix" (no satellites in view) or
// "replay <host path>" (an NMEA file from its start, over and over); ""
// goes back to what config/gps chooses. False when it cannot be written.
bool pl_gps_control(const std::string& line);
// The live change in force, as given to pl_gps_control ("" when none: the
// receiver sends what config/gps chooses).
std::string pl_gps_control_line();

// Registers the terminal's drivers in this process (done once at load; call
// again after a test replaced one with a fake).
void pl_terminal_devices_install();
