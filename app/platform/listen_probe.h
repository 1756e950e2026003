#pragma once

#include <cstdint>

// A TCP socket listening on the IPv4 wildcard address at one port, bound exclusively: no other socket
// may share the port while it is held (Windows: SO_EXCLUSIVEADDRUSE; elsewhere no address reuse).
// Closed when it goes.
class ListenProbe {
public:
    explicit ListenProbe(std::uint16_t port);
    ~ListenProbe();
    ListenProbe(const ListenProbe &) = delete;
    ListenProbe &operator=(const ListenProbe &) = delete;

    bool listening() const { return _error == 0; }
    // The system's error code of the failed socket, bind or listen call (errno, or WSAGetLastError).
    int error() const { return _error; }

private:
    std::intptr_t _socket = -1;
    int _error = 0;
};
