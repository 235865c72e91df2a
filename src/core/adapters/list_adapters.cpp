/*
 * Gathers the default-route address and the interface addresses and has them ordered. Without a
 * default route, no adapter gets its bonus.
 */
#include "core/adapters/adapter.hpp"
#include "core/adapters/default_route.hpp"

namespace korvo {

std::vector<Adapter> list_adapters() {
    const auto default_route = default_route_address();
    const auto addresses = enumerate_interfaces();
    if (!addresses) {
        return {};
    }
    return order_adapters(*addresses, default_route);
}

}  // namespace korvo
