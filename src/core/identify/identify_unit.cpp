#include "core/identify/identify_unit.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <string_view>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/common/text.hpp"
#include "core/probe/constants.hpp"
#include "core/probe/http_get.hpp"

namespace korvo {
namespace {

using nlohmann::json;

constexpr std::uint16_t status_ok = 200;
constexpr std::uint16_t status_not_found = 404;

// What /api/identity told, when it answered with a usable object.
struct IdentityAnswer {
    std::optional<Product> model;
    std::optional<std::string> firmware;
    bool starting = false;
};

const HttpReply* ok_reply(const ProbeResult& result) {
    const auto* reply = std::get_if<HttpReply>(&result);
    return reply != nullptr && reply->status == status_ok ? reply : nullptr;
}

// The body as one JSON object, or a discarded value.
json parse_object(const std::string& body) {
    json document = json::parse(body, nullptr, false);
    return document.is_object() ? document : json(json::value_t::discarded);
}

// Shortest text that reads back as the same number; integers as plain digits.
std::optional<std::string> number_text(const json& value) {
    std::array<char, 32> text{};
    std::to_chars_result written{};
    if (value.is_number_unsigned()) {
        written = std::to_chars(text.data(), text.data() + text.size(), value.get<std::uint64_t>());
    } else if (value.is_number_integer()) {
        written = std::to_chars(text.data(), text.data() + text.size(), value.get<std::int64_t>());
    } else if (value.is_number_float()) {
        written = std::to_chars(text.data(), text.data() + text.size(), value.get<double>());
    } else {
        return std::nullopt;
    }
    if (written.ec != std::errc{}) {
        return std::nullopt;
    }
    return std::string(text.data(), written.ptr);
}

std::optional<IdentityAnswer> parse_identity(const std::string& body) {
    const json document = parse_object(body);
    if (document.is_discarded()) {
        return std::nullopt;
    }
    const auto name = document.find("NAME");
    if (name == document.end() || !name->is_string()) {
        return std::nullopt;
    }
    const auto& raw_name = name->get_ref<const std::string&>();
    IdentityAnswer answer;
    answer.starting = iequals_ascii(raw_name, "STARTING");  // the raw text: " STARTING" is not starting
    const std::string model = ascii_upper(trim(raw_name));
    if (model == "ORB" || model == "T4R4") {
        answer.model = Product::Orb;
    } else if (model == "SPIRE") {
        answer.model = Product::Spire;
    }
    const auto version = document.find("VERSION");
    if (version != document.end()) {
        answer.firmware = version->is_string() ? version->get<std::string>() : number_text(*version);
    }
    return answer;
}

// The text of the first <modelName> element, found as plain text: no XML parsing.
std::optional<Product> model_from_description(std::string_view body) {
    constexpr std::string_view open = "<modelName>";
    constexpr std::string_view close = "</modelName>";
    const std::size_t start = body.find(open);
    if (start == std::string_view::npos) {
        return std::nullopt;
    }
    const std::size_t text_start = start + open.size();
    const std::size_t end = body.find(close, text_start);
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view model = trim(body.substr(text_start, end - text_start));
    if (model == "Omnilink Relay Base") {
        return Product::Orb;
    }
    if (model == "Spire") {
        return Product::Spire;
    }
    return std::nullopt;
}

std::optional<std::string> parse_status(const std::string& body) {
    const json document = parse_object(body);
    if (document.is_discarded()) {
        return std::nullopt;
    }
    const auto status = document.find("STATUS");
    if (status == document.end() || !status->is_string()) {
        return std::nullopt;
    }
    const std::string_view text = trim(status->get_ref<const std::string&>());
    if (text.empty()) {
        return std::nullopt;
    }
    return ascii_upper(text);
}

// What the requests to the address told of the way to it.
struct Heard {
    bool answered = false;         // some request got an HTTP answer, with any status
    bool only_unreachable = true;  // every request failed as unreachable

    void note(const ProbeResult& result) {
        answered = answered || std::holds_alternative<HttpReply>(result);
        const auto* error = std::get_if<ProbeError>(&result);
        only_unreachable = only_unreachable && error != nullptr && *error == ProbeError::Unreachable;
    }
};

}  // namespace

ServerModel model_from_server_text(std::string_view server_text) {
    // The product token: "korvo37-orb" or "korvo37-spire", then "/" and the firmware.
    constexpr std::array<std::pair<std::string_view, Product>, 2> tokens = {
        std::pair{std::string_view("korvo37-orb"), Product::Orb},
        std::pair{std::string_view("korvo37-spire"), Product::Spire}};
    const std::string lower = ascii_lower(server_text);
    for (const auto& [token, product] : tokens) {
        const std::size_t at = lower.find(token);
        if (at == std::string::npos) {
            continue;
        }
        ServerModel found{.model = product};
        const std::size_t after = at + token.size();
        if (after < server_text.size() && server_text[after] == '/') {
            const std::size_t end = server_text.find_first_of(" \t", after + 1);
            const std::string_view version =
                server_text.substr(after + 1, end == std::string_view::npos ? std::string_view::npos : end - after - 1);
            if (!version.empty()) {
                found.firmware = std::string(version);
            }
        }
        return found;
    }
    return {};
}

asio::awaitable<UnitIdentity> identify_unit(IdentifyRequest request, ProbeSettings settings) {
    std::optional<MacAnswer> mac = std::move(request.known_mac);
    Heard heard{.answered = mac.has_value()};  // the sweep's MAC came over HTTP
    if (!mac) {
        const ProbeResult reply = co_await http_get_retrying(settings, request.address, std::string(paths::mac));
        heard.note(reply);
        if (const HttpReply* ok = ok_reply(reply)) {
            mac = parse_mac_answer(ok->body);
        }
    }

    std::optional<Product> model;
    std::optional<std::string> firmware;
    bool starting = false;
    bool identity_missing = false;
    {
        const ProbeResult reply = co_await http_get_retrying(settings, request.address, std::string(paths::identity));
        heard.note(reply);
        if (const HttpReply* ok = ok_reply(reply)) {
            if (auto identity = parse_identity(ok->body)) {
                model = identity->model;
                firmware = std::move(identity->firmware);
                starting = identity->starting;
            }
        } else if (const auto* other = std::get_if<HttpReply>(&reply)) {
            identity_missing = other->status == status_not_found;
        }
    }

    // The fallbacks need a unit that gave its MAC; a MAC taken from discovery's USN does not count.
    if (!model && mac) {
        if (identity_missing) {
            model = Product::Spire;
        } else {
            if (request.server_text) {
                model = model_from_server_text(*request.server_text).model;
            }
            if (!model) {
                const ProbeResult reply =
                    co_await http_get_retrying(settings, request.address, std::string(paths::description));
                if (const HttpReply* ok = ok_reply(reply)) {
                    model = model_from_description(ok->body);
                }
            }
        }
    }

    std::optional<std::string> status;
    if (mac && !starting) {
        const ProbeResult reply = co_await http_get_retrying(settings, request.address, std::string(paths::status));
        if (const HttpReply* ok = ok_reply(reply)) {
            status = parse_status(ok->body);
        }
        starting = status == "STARTING";
    }

    // A unit that gave no MAC may still have named itself in its SSDP answer: the SERVER text fills
    // what /api/identity left undecided.
    if (!mac && request.server_text) {
        ServerModel named = model_from_server_text(*request.server_text);
        if (!model) {
            model = named.model;
        }
        if (!firmware) {
            firmware = std::move(named.firmware);
        }
    }

    UnitIdentity identity;
    identity.silent = !heard.answered;
    identity.connects_unreachable = identity.silent && heard.only_unreachable;
    identity.product = model.value_or(Product::Unknown);
    identity.firmware = std::move(firmware);
    identity.status = std::move(status);
    identity.starting = starting || !mac;
    if (mac) {
        identity.mac = std::move(mac->mac);
        identity.interface = std::move(mac->interface);
    } else {
        identity.mac = std::move(request.fallback_mac);
    }
    co_return identity;
}

}  // namespace korvo
