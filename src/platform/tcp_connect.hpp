#pragma once
// Opening a TCP connection with as few system calls as the system allows, since a sweep opens tens
// of thousands. One implementation per system, as a sibling file under platform/<system>/, chosen
// by the build.

#include <system_error>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

namespace korvo {

// Opens *socket (which must be closed) and connects it to endpoint; no error once connected.
// Cancelling the socket's operations (socket->cancel()) abandons the attempt, which then ends with
// operation_aborted. The socket outlives the call: the caller awaits it.
asio::awaitable<std::error_code> tcp_connect(asio::ip::tcp::socket* socket, asio::ip::tcp::endpoint endpoint);

}  // namespace korvo
