#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

// Tests whose peers serve the camera's fixed ports (RTSP 554, HTTP 80) need the right to bind ports
// below 1024. Where the user lacks it, the test runs itself again inside a user and network namespace
// of its own (`unshare -rn`, loopback brought up there), where it may bind them; the namespace and
// everything in it go when the test ends. Where namespaces are not available either, the test goes on
// and skips what needs the ports, saying why.
namespace low_ports {

inline bool can_bind(const char *address, int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(static_cast<unsigned short>(port));
    ::inet_pton(AF_INET, address, &where.sin_addr);
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr *>(&where), sizeof where) == 0;
    ::close(fd);
    return ok;
}

// Returns when the ports can be bound here (or nothing better is possible); otherwise replaces the
// process with the same test inside a fresh namespace.
inline void ensure(int argc, char **argv, const char *probe_address)
{
    if (can_bind(probe_address, 554) || std::getenv("TERVANE_LOW_PORT_NAMESPACE"))
        return;
    ::setenv("TERVANE_LOW_PORT_NAMESPACE", "1", 1);
    std::vector<char *> args{const_cast<char *>("unshare"), const_cast<char *>("-rn"), const_cast<char *>("sh"),
                             const_cast<char *>("-c"), const_cast<char *>("ip link set lo up && exec \"$0\" \"$@\"")};
    for (int i = 0; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    std::fprintf(stderr, "no right to bind ports below 1024: running again in a user and network namespace\n");
    ::execvp("unshare", args.data());
    std::fprintf(stderr, "unshare is not available: tests that need ports 80 and 554 will skip\n");
}

} // namespace low_ports
