#pragma once
// The error of the system call that just failed, as Asio's socket operations report theirs.

#include <cerrno>
#include <system_error>

#include <asio/error.hpp>

namespace korvo {

inline std::error_code errno_error() {
    return {errno, asio::error::get_system_category()};
}

}  // namespace korvo
