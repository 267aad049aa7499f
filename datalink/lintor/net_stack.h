// Lintor's IP stack as one piece: its start for a PPP run and its end, which
// reach every layer (TCP, IPv4, PPP) from above.
#pragma once

#include <windows.h>

// Clears TCP and the interface, opens the PPP interface, seeds the random
// generator. Returns 1.
int tcpip_init();
// Releases the interface's connections, closes PPP, tells the relay hooks
// and clears the peer address.
void if_close(int index);
