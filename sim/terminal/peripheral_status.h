// The simulated peripherals' state as `terminal status` shows it: the
// modem's signal and service, the GPS receiver's fix, the TV reception and
// stream, the next data call's outcome, the ignition and the reverse gear,
// each with the command that undoes a change.
#pragma once

#include <string>

namespace term {

// Prints the "peripherals:" section of a running terminal's status.
void print_peripheral_status();
// Prints what holds for the next boot of a terminal that does not run
// (a forced data-call outcome); nothing when nothing does.
void print_next_boot_peripherals();

// The forced data-call outcome in words ("busy", "drop after 10000 ms" ...),
// or "" when the modem decides.
std::string datacall_outcome_text();

// The tuner's reception statement for a level the control tool names
// ("good", "weak", "lost"); "" for another word.
std::string tuner_reception_statement(const std::string& level);

}  // namespace term
