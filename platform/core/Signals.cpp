#include "platform/core/Signals.h"

#include <csignal>

namespace tvx {

bool startedIgnoring(int signal) {
    struct sigaction inherited {};
    return ::sigaction(signal, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN;
}

}  // namespace tvx
