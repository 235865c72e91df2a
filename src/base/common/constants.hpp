#pragma once
// Every fixed value of the system: identity, limits, time-outs, protocol texts. Nothing here is
// configurable at run time.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace korvo {

using Duration = std::chrono::nanoseconds;
using namespace std::chrono_literals;

namespace product {
inline constexpr std::string_view name = "Korvo 37 IP Scanner";
inline constexpr std::string_view version = "2.0.0";
inline constexpr std::string_view package = "korvo37-ip-scanner";
inline constexpr std::string_view company = "Korvo 37";
inline constexpr std::string_view description = "Finds Korvo 37 ORB and Spire units on the local network";
inline constexpr std::string_view app_id = "com.korvo37.IpScanner";
}  // namespace product

namespace limits {
inline constexpr std::size_t max_ipv4_text = 15;
inline constexpr std::uint32_t max_range_addresses = 65536;
}  // namespace limits

namespace probe {
inline constexpr Duration connect_timeout = 2500ms;
inline constexpr Duration exchange_timeout = 8s;
inline constexpr std::uint16_t port = 80;
inline constexpr int attempts = 2;  // the second only after a time-out, with twice the exchange time-out
inline constexpr std::size_t reply_initial_capacity = 512;
inline constexpr std::size_t receive_chunk = 2048;
inline constexpr std::size_t reply_limit = 16384;  // reading stops once the reply holds more than this
inline constexpr std::string_view user_agent = "Korvo37-IP-Scanner/2.0.0";
}  // namespace probe

namespace paths {
inline constexpr std::string_view mac = "/api/mac";
inline constexpr std::string_view identity = "/api/identity";
inline constexpr std::string_view description = "/description.xml";
inline constexpr std::string_view status = "/api/status";
}  // namespace paths

namespace ssdp {
inline constexpr std::string_view group = "239.255.255.250";
inline constexpr std::uint16_t port = 1900;
inline constexpr std::string_view service_type = "urn:Korvo37:service:basicevent:1";
inline constexpr std::string_view usn_prefix = "uuid:4b4f5256-3337-4000-8000-";
inline constexpr int searches = 3;  // sent at window offsets 0, W/4 and W/2
inline constexpr int multicast_ttl = 2;
inline constexpr int mx = 2;  // seconds a unit may wait before it answers a search
inline constexpr std::size_t receive_buffer = 2048;
inline constexpr std::string_view byebye = "ssdp:byebye";
inline constexpr std::string_view user_agent = "Korvo37-IP-Scanner/2.0.0 UPnP/1.1";
}  // namespace ssdp

namespace sweep {
inline constexpr std::uint32_t concurrency = 64;
inline constexpr std::size_t queue_capacity = 256;
inline constexpr Duration progress_interval = 80ms;
}  // namespace sweep

namespace scan {
inline constexpr Duration discovery_window = 4s;
inline constexpr Duration listen_pause = 10s;
inline constexpr Duration listen_duration = 1800s;
inline constexpr Duration identify_wait = 30s;
inline constexpr Duration listen_stop_check = 200ms;
}  // namespace scan

namespace adapters {
// Connecting a UDP socket sends nothing; it only asks the system which local address it would use.
inline constexpr std::string_view default_route_target = "8.8.8.8";
inline constexpr std::uint16_t default_route_port = 53;
// Lower-case beginnings of the names of VPN and virtual adapters, matched against each word of the
// lower-cased name and against the whole name.
inline constexpr std::array<std::string_view, 41> virtual_name_patterns = {
    "vethernet", "virtualbox", "vbox",      "vmware",    "vmnet",       "hyper",         "wsl",
    "docker",    "br-",        "bridge",    "utun",      "tun",         "tap",           "ppp",
    "ipsec",     "wg",         "wireguard", "tailscale", "zerotier",    "openvpn",       "nordlynx",
    "proton",    "anyconnect", "cisco",     "fortinet",  "forticlient", "globalprotect", "pangp",
    "sonicwall", "juniper",    "pulse",     "vpn",       "awdl",        "llw",           "anpi",
    "ap1",       "npcap",      "loopback",  "bluetooth", "parallels",   "vnic"};
// Characters that separate the words of an adapter name, beside Unicode white space.
inline constexpr std::string_view name_word_separators = "()-_";
inline constexpr std::string_view virtual_note = "VPN or virtual adapter";
// Ordering score: private networks and the default-route adapter first, virtual ones last.
inline constexpr std::int32_t private_score = 50;
inline constexpr std::int32_t default_route_score = 100;
inline constexpr std::int32_t virtual_score = -200;
// Prefixes 22 to 30 suggest their own network; shorter ones only the /24 around the address.
inline constexpr std::uint8_t shortest_own_network = 22;
// Windows: the first buffer for GetAdaptersAddresses (the size Microsoft advises), and how often the
// call is made again with the size it asked for, should the list grow in between.
inline constexpr std::uint32_t enumeration_buffer = 15000;
inline constexpr int enumeration_attempts = 3;
}  // namespace adapters

namespace runtime {
inline constexpr unsigned threads = 4;
inline constexpr std::size_t parked_handler_bytes = 64;     // room for a parked completion handler
inline constexpr std::size_t connect_events_per_wait = 64;  // a sweep keeps 64 connects in flight
}  // namespace runtime

namespace csv {
inline constexpr std::string_view dialog_title = "Save the list of units";
inline constexpr std::string_view filter_name = "CSV (Excel)";
inline constexpr std::string_view filter_extension = "csv";
inline constexpr std::string_view default_file_name = "Korvo 37 units.csv";
inline constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";  // lets spreadsheets read the file as UTF-8
inline constexpr std::string_view line_end = "\r\n";
inline constexpr std::string_view header = "Product,IP Address,MAC Address,Interface,Firmware,Status";
inline constexpr std::string_view unknown_product = "Korvo 37";  // the Product column for a model not determined
inline constexpr std::string_view starting_status = "Starting up";
}  // namespace csv

namespace headless {
inline constexpr int exit_ok = 0;        // the call answered a value
inline constexpr int exit_error = 1;     // the call answered an error
inline constexpr int exit_usage = 2;     // the command line was not understood
inline constexpr int exit_no_units = 3;  // `korvo37-scan scan` ended without finding a unit
// The one event channel of `korvo37-scan call`; start_scan gets it unless the object names one.
inline constexpr std::uint64_t event_channel = 1;
inline constexpr std::string_view browser_opener = "xdg-open";
inline constexpr std::string_view no_clipboard = "no clipboard in the headless scanner";
// How often the waiting call looks for a Ctrl+C; signal handlers cannot wake a condition variable.
inline constexpr Duration interrupt_check = 100ms;
}  // namespace headless

namespace window {
inline constexpr int width = 560;
inline constexpr int height = 760;
inline constexpr int min_width = 440;
inline constexpr int min_height = 600;
inline constexpr std::size_t context_thread_stack = 8u << 20;  // 8 MiB
}  // namespace window

namespace shell {
// The page is served from memory under korvo://app/; nothing else may be shown in the window.
inline constexpr std::string_view scheme = "korvo";
inline constexpr std::string_view origin = "korvo://app";
inline constexpr std::string_view start_page = "korvo://app/index.html";
inline constexpr std::string_view index_path = "/index.html";
// window.webkit.messageHandlers.<name>, the one channel from the page to the process.
inline constexpr std::string_view message_handler = "korvo";
// Lets WebKitWebDriver drive the window; the save dialog then answers DIR/<suggested name> when
// the variable names a folder, so that a test can export without a person.
inline constexpr std::string_view automation_flag = "--automation";
inline constexpr std::string_view automation_save_dir_variable = "KORVO_AUTOMATION_SAVE_DIR";
// Where the page's local storage lives, below the user's data and cache folders.
inline constexpr std::string_view data_folder = "korvo37-ip-scanner";
// Refusals of the bridge, for messages that are no call of the app's own page.
inline constexpr std::string_view foreign_call_refusal = "Calls are accepted only from the app's own page";
inline constexpr std::string_view malformed_call_refusal = "The window refused a malformed call";
inline constexpr std::string_view dropped_call_refusal = "The call was dropped unanswered";
// Fatal start-up failures.
inline constexpr std::string_view run_failure = "error while running the Korvo 37 IP Scanner";
inline constexpr std::string_view stack_thread_failure = "unable to create thread with 8MiB stack";

struct PolicyDirective {
    std::string_view name;
    std::string_view sources;
};
// Content-Security-Policy of every page response, in this order. Calls travel over the script
// message handler, which the policy does not govern; connect-src names only the ipc: scheme, so
// the page can open no connection of its own.
inline constexpr PolicyDirective content_policy[] = {
    {"default-src", "'self'"}, {"img-src", "'self' data:"}, {"style-src", "'self'"},
    {"script-src", "'self'"},  {"connect-src", "ipc:"},
};
}  // namespace shell

}  // namespace korvo
