/*
 * Takes the port in the constructor by socket, bind and listen, and holds it until the destructor
 * closes the descriptor. A failure at any step leaves _socket at -1 and the reason in _error.
 */
#include "platform/listen_probe.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

ListenProbe::ListenProbe(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        _error = errno;
        return;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0 || ::listen(fd, 1) != 0) {
        // Read before close, which may overwrite errno.
        _error = errno;
        ::close(fd);
        return;
    }
    _socket = fd;
}

ListenProbe::~ListenProbe()
{
    if (_socket >= 0)
        ::close(int(_socket));
}
