/*
 * Joins the directives into one header value, with a semicolon and a space only between them, so
 * none leads or trails.
 */
#include "shell/content_policy.hpp"

#include "shell/constants.hpp"

namespace korvo::shell {

std::string content_security_policy() {
    std::string policy;
    for (const auto& directive : korvo::shell::content_policy) {
        if (!policy.empty()) {
            policy += "; ";
        }
        policy += directive.name;
        policy += ' ';
        policy += directive.sources;
    }
    return policy;
}

}  // namespace korvo::shell
