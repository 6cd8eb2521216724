// Runnable by hand: <build>/bin/ntp_sim prints its port, then answers on
// 127.0.0.1 until stopped (start the program with ZUD_NTP_SERVER=127.0.0.1:<port>).
#include <csignal>
#include <cstdio>

#include <unistd.h>

#include "sim/ntp_sim.h"

int main() {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    zud::sim::NtpSim sim;
    std::printf("127.0.0.1:%u\n", static_cast<unsigned>(sim.port()));
    std::fflush(stdout);
    int signal_number = 0;
    sigwait(&stop, &signal_number);
    return 0;
}
