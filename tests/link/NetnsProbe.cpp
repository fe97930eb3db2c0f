// pw_netns_probe: the link's receive side and sends, run inside a network
// namespace by the foreign-sender test.
//   pw_netns_probe receive <port> <count>   bind as the status window does,
//                                           print "ready", then one line per
//                                           datagram:
//                                           "<datagram|skipped> <code> <sender>"
//   pw_netns_probe send <from|any> <to> <port> <code>
//   pw_netns_probe local <address>...       "<address> <local|foreign>"
#include <arpa/inet.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "link/LocalSender.h"
#include "link/ServiceCodes.h"
#include "link/ServiceDatagram.h"
#include "link/ServiceLink.h"
#include "link/UdpSocket.h"

namespace {

int Receive(std::uint16_t port, int count) {
    UdpSocket socket;
    if (!BindStatusSocket(socket, port)) {
        std::printf("bind-failed %s\n", std::strerror(errno));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    std::vector<std::uint8_t> buffer(NOTICE_BUFFER_SIZE);
    int seen = 0;
    while (seen < count) {
        // A sender that never comes must not keep the probe alive for ever.
        if (!socket.WaitReadable(std::chrono::seconds(30))) {
            std::printf("silence\n");
            return 2;
        }
        const std::optional<UdpSocket::Received> got = socket.ReceiveFrom(buffer);
        if (!got) {
            continue;
        }
        char sender[INET_ADDRSTRLEN] = "?";
        inet_ntop(AF_INET, &got->sender.sin_addr, sender, sizeof sender);
        const ServiceDatagram datagram(std::span(buffer.data(), got->size));
        // The window's intake drops a datagram from another machine the same way.
        std::printf("%s %d %s\n", IsLocalSender(got->sender) ? "datagram" : "skipped",
                    datagram.code(), sender);
        std::fflush(stdout);
        ++seen;
    }
    return 0;
}

int Send(const char* from, const char* to, std::uint16_t port, std::int32_t code) {
    UdpSocket socket;
    if (std::strcmp(from, "any") != 0) {
        in_addr source{};
        if (inet_pton(AF_INET, from, &source) != 1 || !socket.Bind(0, ntohl(source.s_addr))) {
            std::fprintf(stderr, "cannot send from %s\n", from);
            return 1;
        }
    }
    const RequestBytes request = BuildRequest(code);
    return socket.SendTo(request, to, port) ? 0 : 1;
}

int Local(int argc, char** argv) {
    for (int i = 0; i < argc; ++i) {
        in_addr address{};
        if (inet_pton(AF_INET, argv[i], &address) != 1) {
            return 1;
        }
        std::printf("%s %s\n", argv[i], IsLocalAddress(address) ? "local" : "foreign");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "receive" && argc == 4) {
        return Receive(static_cast<std::uint16_t>(std::atoi(argv[2])), std::atoi(argv[3]));
    }
    if (mode == "send" && argc == 6) {
        return Send(argv[2], argv[3], static_cast<std::uint16_t>(std::atoi(argv[4])),
                    std::atoi(argv[5]));
    }
    if (mode == "local" && argc >= 3) {
        return Local(argc - 2, argv + 2);
    }
    std::fprintf(stderr,
                 "usage: pw_netns_probe receive <port> <count> | send <from|any> <to> <port> "
                 "<code> | local <address>...\n");
    return 64;
}
