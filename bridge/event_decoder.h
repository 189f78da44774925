// Decoding of the kernel module's events into CEAMessage objects (n9).
#pragma once

#include <cstdint>

// Index of the highest set bit of value (0 to 31), 255 for 0.
unsigned int bitIndexOfMask(uint32_t value);
