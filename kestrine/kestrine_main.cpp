// The television player program.
#include "player.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPWSTR args, int show) { return PlayerMain(instance, args, show); }
