#include "random_port.h"

#include <cstdlib>
#include <ctime>

namespace {

bool g_seeded = false;

void seedFromClock() {
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    g_seeded = true;
}

}  // namespace

int portFromRandomValue(int r) {
    return kFirstListenerPort +
           static_cast<int>(static_cast<double>(r * kListenerPortCount) / 32768.0);
}

int pickRandomPort() {
    seedFromClock();
    return portFromRandomValue(std::rand());
}

int nextRandomPort() {
    if (!g_seeded) seedFromClock();
    return portFromRandomValue(std::rand());
}
