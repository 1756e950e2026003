#include "platform/listen_probe.h"

#include <winsock2.h>

namespace {

// Winsock counts its users; one start for the program is enough and never undone.
int winsockReady()
{
    static const int error = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data);
    }();
    return error;
}

} // namespace

ListenProbe::ListenProbe(std::uint16_t port)
{
    if (const int error = winsockReady(); error != 0) {
        _error = error;
        return;
    }
    const SOCKET handle = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (handle == INVALID_SOCKET) {
        _error = WSAGetLastError();
        return;
    }
    // Without it a second program could bind the same port with SO_REUSEADDR and take its connections.
    const BOOL exclusive = TRUE;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    if (::setsockopt(handle, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char *>(&exclusive),
                     sizeof(exclusive)) != 0
        || ::bind(handle, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0
        || ::listen(handle, 1) != 0) {
        _error = WSAGetLastError();
        ::closesocket(handle);
        return;
    }
    _socket = std::intptr_t(handle);
}

ListenProbe::~ListenProbe()
{
    if (_socket != -1)
        ::closesocket(SOCKET(_socket));
}
