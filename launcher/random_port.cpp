#include "random_port.h"

#include <cstdlib>
#include <ctime>

int portFromRandomValue(int r) {
    return kFirstListenerPort +
           static_cast<int>(static_cast<double>(r * kListenerPortCount) / 32768.0);
}

int pickRandomPort() {
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    return portFromRandomValue(std::rand());
}
