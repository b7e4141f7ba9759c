#include "random_port.h"

#include <cstdlib>
#include <ctime>

namespace {

bool g_seeded = false;

void seedFrom(time_t seconds) {
    std::srand(static_cast<unsigned>(seconds));
    g_seeded = true;
}

}  // namespace

int portFromRandomValue(int r) {
    return kFirstListenerPort +
           static_cast<int>(static_cast<double>(r * kListenerPortCount) / 32768.0);
}

int pickRandomPort() { return pickRandomPortAt(std::time(nullptr)); }

int pickRandomPortAt(time_t seconds) {
    seedFrom(seconds);
    return portFromRandomValue(std::rand());
}

int nextRandomPort() {
    if (!g_seeded) seedFrom(std::time(nullptr));
    return portFromRandomValue(std::rand());
}
