#pragma once
// The Content-Security-Policy header sent with every page response.

#include <string>

namespace korvo::shell {

// "default-src 'self'; img-src 'self' data:; ..." from the directives in constants.hpp, in order.
std::string content_security_policy();

}  // namespace korvo::shell
