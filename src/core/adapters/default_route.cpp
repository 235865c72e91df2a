/*
 * Asks the system for its outgoing address by opening, binding and connecting a UDP socket and
 * then reading its local endpoint. One error code runs through the steps, so the first failure
 * skips the rest and gives nullopt.
 */
#include "core/adapters/default_route.hpp"

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>

#include "core/adapters/constants.hpp"

namespace korvo {

std::optional<Ipv4> default_route_address() {
    asio::error_code error;
    const auto target = asio::ip::make_address_v4(std::string(adapters::default_route_target), error);
    asio::io_context context;
    asio::ip::udp::socket socket(context);
    if (!error) {
        socket.open(asio::ip::udp::v4(), error);
    }
    if (!error) {
        // The unspecified address and port 0 leave both choices to the system; connecting then
        // settles the local address.
        socket.bind({asio::ip::address_v4::any(), 0}, error);
    }
    if (!error) {
        socket.connect({target, adapters::default_route_port}, error);
    }
    if (error) {
        return std::nullopt;
    }
    const auto local = socket.local_endpoint(error);
    if (error || !local.address().is_v4()) {
        return std::nullopt;
    }
    return Ipv4{local.address().to_v4().to_uint()};
}

}  // namespace korvo
