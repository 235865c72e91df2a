/*
 * GoogleTest finds these PrintTo overloads by argument-dependent lookup when it prints a value of
 * one of the types, so they have to stay in korvo, the namespace of those types.
 */
#pragma once
// Readable test failures for the probe's and identification's records.

#include <ostream>

#include "core/identify/identify_unit.hpp"
#include "core/probe/http_reply.hpp"
#include "core/probe/mac_answer.hpp"
#include "support/address_values.hpp"

namespace korvo {

inline void PrintTo(ProbeError error, std::ostream* out) {
    switch (error) {
        case ProbeError::Connect: *out << "Connect"; return;
        case ProbeError::Timeout: *out << "Timeout"; return;
        case ProbeError::Transfer: *out << "Transfer"; return;
        case ProbeError::Unreachable: *out << "Unreachable"; return;
        case ProbeError::Refused: *out << "Refused"; return;
        case ProbeError::Shortage: *out << "Shortage"; return;
    }
}

// The byte count is that of the whole body while the text stops at 200 bytes, so a 5000-byte page
// prints as 5000 bytes followed by its first 200.
inline void PrintTo(const HttpReply& reply, std::ostream* out) {
    *out << "status " << reply.status << ", body (" << reply.body.size() << " bytes) \"" << reply.body.substr(0, 200)
         << "\"";
}

inline void PrintTo(const MacAnswer& answer, std::ostream* out) {
    *out << format_mac(answer.mac) << " (" << answer.interface.value_or("no interface") << ")";
}

// A dash stands for an absent value. The starting and unreachable parts appear only when their
// flags are set, so an unreachable identity without a network reads "unreachable via -".
inline void PrintTo(const UnitIdentity& identity, std::ostream* out) {
    *out << "{mac " << (identity.mac ? format_mac(*identity.mac) : "-") << ", interface "
         << identity.interface.value_or("-") << ", " << product_text(identity.product) << ", firmware "
         << identity.firmware.value_or("-") << ", status " << identity.status.value_or("-")
         << (identity.starting ? ", starting" : "") << ", page failure " << identity.http_error.value_or("-")
         << ", server " << identity.server.value_or("-")
         << (identity.unreachable ? ", unreachable via " + (identity.network ? format_network(*identity.network) : "-")
                                  : "")
         << "}";
}

}  // namespace korvo
