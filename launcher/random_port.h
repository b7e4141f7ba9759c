// The listener's port range, 28000 to 29000.
#pragma once

#include <ctime>

constexpr int kFirstListenerPort = 28000;
constexpr int kListenerPortCount = 1001;

// 28000 + floor(r * 1001 / 32768) for a draw r of rand() (0 to 32767); the
// product in integers, the division in floating point.
int portFromRandomValue(int r);

// Seeds rand() with the current time in seconds and draws one port: two
// calls within the same second give the same port.
int pickRandomPort();
// The same for the time `seconds`.
int pickRandomPortAt(time_t seconds);

// The next port of the sequence that the last seed began, for a redraw after
// the port was in use; seeds from the time first when nothing has seeded
// the sequence in this process yet. The first value after a seed from the
// clock moves by about a tenth of a port per second, so reseeding for every
// redraw gave a second Webstarter started a few seconds after the first the
// first one's port again and again.
int nextRandomPort();
