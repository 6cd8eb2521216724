// Runnable by hand: <build>/bin/wifi_terminal_sim [terminals] [events] starts that many
// simulated Wi-Fi terminals (identities 020000000001, 020000000002, ...) on 127.0.0.1,
// each holding that many events, prints each identity with its address and the
// ZUD_WIFI_CONNECT_TO value that maps their ".local" names to them, and serves
// until stopped.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "sim/wifi_terminal_sim.h"

int main(int argc, char** argv) {
    const int terminals = argc > 1 ? std::atoi(argv[1]) : 1;
    const int events = argc > 2 ? std::atoi(argv[2]) : 450;
    if (terminals < 1 || terminals > 200 || events < 0) {
        std::fprintf(stderr, "usage: wifi_terminal_sim [terminals 1-200] [events]\n");
        return 2;
    }
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    std::vector<std::unique_ptr<zud::sim::WifiTerminalSim>> sims;
    std::string connect_to;
    for (int i = 1; i <= terminals; ++i) {
        char id[13];
        std::snprintf(id, sizeof id, "02%010x", static_cast<unsigned>(i));
        auto sim = std::make_unique<zud::sim::WifiTerminalSim>();
        sim->update([&](zud::sim::WifiTerminalState& s) {
            s.id = id;
            for (int e = 0; e < events; ++e) {
                zud::sim::SimEvent event;
                event.day = static_cast<std::uint8_t>(1 + e % 28);
                event.hour = static_cast<std::uint8_t>(e % 24);
                event.type = static_cast<std::uint8_t>(1 + e % 2);
                s.events.push_back(event);
            }
        });
        std::printf("%s 127.0.0.1:%d\n", id, sim->port());
        if (!connect_to.empty())
            connect_to += ',';
        connect_to += std::string(id) + ".local:80:127.0.0.1:" + std::to_string(sim->port());
        sims.push_back(std::move(sim));
    }
    std::printf("ZUD_WIFI_CONNECT_TO=%s\n", connect_to.c_str());
    std::fflush(stdout);
    int signal_number = 0;
    sigwait(&stop, &signal_number);
    return 0;
}
