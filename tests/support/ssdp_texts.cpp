/*
 * Joins fixed header lines with the caller's texts, which go in exactly as given; the service type
 * that ends a USN is the same constant that search_response puts in ST, so the two agree for a USN
 * from unit_usn.
 */
#include "support/ssdp_texts.hpp"

#include "core/discovery/constants.hpp"

namespace korvo::testing {

std::string unit_usn(std::string_view mac_digits) {
    return std::string(ssdp::usn_prefix) + std::string(mac_digits) + "::" + std::string(ssdp::service_type);
}

std::string search_response(std::string_view usn, std::string_view server, std::string_view location_host) {
    return "HTTP/1.1 200 OK\r\n"
           "CACHE-CONTROL: max-age=1800\r\n"
           "EXT:\r\n"
           "LOCATION: http://" +
           std::string(location_host) +
           "/description.xml\r\n"
           "SERVER: " +
           std::string(server) +
           "\r\n"
           "ST: " +
           std::string(ssdp::service_type) +
           "\r\n"
           "USN: " +
           std::string(usn) + "\r\n\r\n";
}

}  // namespace korvo::testing
