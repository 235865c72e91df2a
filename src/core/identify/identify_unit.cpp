/*
 * Asks one address for its MAC, then its identity, then its description if the model is still
 * open, and last its status, and folds the replies into one UnitIdentity. The parsing helpers read
 * only the body of a 200 and answer with optionals, so a malformed reply leaves a gap instead of
 * ending the identification. The MAC steers the rest: without one, neither the model fallbacks nor
 * the status request run. Heard keeps how the MAC and identity requests ended, and from it come
 * the error text and whether the address can be reached at all.
 */
#include "core/identify/identify_unit.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <string_view>
#include <system_error>
#include <vector>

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
    // Empty when NAME is a string that names no known model, which leaves the choice to the
    // fallbacks in identify_unit.
    std::optional<Product> model;
    std::optional<std::string> firmware;
    bool starting = false;
};

// The pointer reaches into result, so the caller must keep the ProbeResult in a named variable for
// as long as the reply is read.
const HttpReply* ok_reply(const ProbeResult& result) {
    const auto* reply = std::get_if<HttpReply>(&result);
    return reply != nullptr && reply->status == status_ok ? reply : nullptr;
}

// The body as one JSON object, or a discarded value.
json parse_object(const std::string& body) {
    // With exceptions switched off, malformed JSON comes back as a discarded value. Valid JSON
    // that is not an object, such as [1], is turned into the same value, so callers need a single
    // check.
    json document = json::parse(body, nullptr, false);
    return document.is_object() ? document : json(json::value_t::discarded);
}

// Shortest text that reads back as the same number; integers as plain digits.
std::optional<std::string> number_text(const json& value) {
    // Room enough for the longest case: 20 characters for a 64-bit integer, 24 for the shortest
    // form of a double.
    std::array<char, 32> text{};
    std::to_chars_result written{};
    // Must come before the signed test, because is_number_integer is also true for unsigned
    // values, and one above the int64 range would be changed by that conversion.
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
    // Model names are matched without regard to case or surrounding blanks: " orb " gives Orb.
    // "STARTING" matches neither model, so such an answer has starting set and no model.
    const std::string model = ascii_upper(trim(raw_name));
    if (model == "ORB" || model == "T4R4") {
        answer.model = Product::Orb;
    } else if (model == "SPIRE") {
        answer.model = Product::Spire;
    }
    const auto version = document.find("VERSION");
    if (version != document.end()) {
        // A string is kept exactly as sent, while a number becomes text: 1.4 gives "1.4", but 1.10
        // gives "1.1", since JSON numbers keep no trailing zero. Null, a boolean or a nested value
        // gives no firmware.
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
    // The search starts behind the opening tag, so a stray closing tag earlier in the body cannot
    // give an end that lies before the start.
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
    // The view points into document, which has to outlive it; the upper-cased text is made before
    // document goes.
    const std::string_view text = trim(status->get_ref<const std::string&>());
    if (text.empty()) {
        return std::nullopt;
    }
    return ascii_upper(text);
}

// What the requests to the address told: how each ended, and the last failure's text.
struct Heard {
    std::vector<RequestOutcome> outcomes;
    std::optional<std::string> last_error;

    void note(const ProbeResult& result) {
        outcomes.push_back(request_outcome(result));
        // A 200 has no error text and so leaves an earlier failure standing: a 503 followed by a
        // 200 still reports "HTTP 503", while a time-out followed by a 404 reports "HTTP 404".
        if (auto text = http_error_text(result)) {
            last_error = std::move(text);
        }
    }
};

}  // namespace

RequestOutcome request_outcome(const ProbeResult& result) {
    const auto* error = std::get_if<ProbeError>(&result);
    if (error == nullptr) {
        // A reply of whatever status counts as answered, a 404 or 503 included, because it proves
        // that there is a way to the address.
        return RequestOutcome::Answered;
    }
    switch (*error) {
        case ProbeError::Unreachable: return RequestOutcome::Unreachable;
        case ProbeError::Refused: return RequestOutcome::Refused;
        case ProbeError::Connect:
        case ProbeError::Shortage:  // no connection could be made here: nothing learnt, as after a time-out
        case ProbeError::Timeout: return RequestOutcome::TimedOut;
        case ProbeError::Transfer: return RequestOutcome::Answered;  // connected: something is there
    }
    return RequestOutcome::Answered;
}

bool not_reachable(std::span<const RequestOutcome> outcomes) {
    // all_of is true for an empty range, so without the first test an address nobody had asked
    // would count as not reachable.
    return !outcomes.empty() && std::all_of(outcomes.begin(), outcomes.end(), [](RequestOutcome outcome) {
        return outcome == RequestOutcome::Unreachable;
    });
}

std::optional<std::string> http_error_text(const ProbeResult& result) {
    if (const auto* reply = std::get_if<HttpReply>(&result)) {
        return reply->status == status_ok ? std::nullopt : std::optional("HTTP " + std::to_string(reply->status));
    }
    switch (std::get<ProbeError>(result)) {
        case ProbeError::Unreachable: return "unreachable";
        case ProbeError::Connect:
        case ProbeError::Shortage:
        case ProbeError::Timeout: return "timed out";
        // A connection closed or reset without a reply turns the request away as a refusal does.
        case ProbeError::Refused:
        case ProbeError::Transfer: return "refused";
    }
    return std::nullopt;
}

std::optional<Product> model_from_server_text(std::string_view server_text) {
    // Lower-casing first makes the match ignore case, and the name may stand anywhere in the text.
    const std::string lower = ascii_lower(server_text);
    if (lower.find("korvo37-orb") != std::string::npos) {
        return Product::Orb;
    }
    if (lower.find("korvo37-spire") != std::string::npos) {
        return Product::Spire;
    }
    return std::nullopt;
}

// Both parameters are taken by value, so that they live in the coroutine's frame across each
// co_await. The requests run one after another, since each result decides whether the later ones
// are needed.
asio::awaitable<UnitIdentity> identify_unit(IdentifyRequest request, ProbeSettings settings) {
    std::optional<MacAnswer> mac = std::move(request.known_mac);
    Heard heard;
    if (mac) {
        // This one entry also keeps unreachable false, even if the identity request then finds no
        // route.
        heard.outcomes.push_back(RequestOutcome::Answered);  // the sweep's MAC came over HTTP
    } else {
        const ProbeResult reply = co_await http_get_retrying(settings, request.address, std::string(paths::mac));
        heard.note(reply);
        if (const HttpReply* ok = ok_reply(reply)) {
            mac = parse_mac_answer(ok->body);
        }
        // Only a MAC fetched here is announced, not one the caller passed in. The callback is
        // optional, and calling an empty std::function would throw.
        if (mac && request.learned) {
            request.learned(*mac);
        }
    }

    std::optional<Product> model;
    std::optional<std::string> firmware;
    bool starting = false;
    bool identity_missing = false;
    {
        // Asked even when the MAC request failed: a model and firmware given here are kept without
        // a MAC, and the outcome counts towards unreachable.
        const ProbeResult reply = co_await http_get_retrying(settings, request.address, std::string(paths::identity));
        heard.note(reply);
        if (const HttpReply* ok = ok_reply(reply)) {
            if (auto identity = parse_identity(ok->body)) {
                model = identity->model;
                firmware = std::move(identity->firmware);
                starting = identity->starting;
            }
        } else if (const auto* other = std::get_if<HttpReply>(&reply)) {
            // Only a 404 says that the path does not exist. Another status, a time-out or a 200
            // with an unusable body says nothing about the model, so those go on to the server
            // text and the description.
            identity_missing = other->status == status_not_found;
        }
    }

    // The fallbacks need a unit that gave its MAC; a MAC taken from discovery's USN does not count.
    if (!model && mac) {
        if (identity_missing) {
            model = Product::Spire;
        } else {
            // The server text is already at hand and costs no request, so the description is
            // fetched only when that text is absent or names no model.
            if (request.server_text) {
                model = model_from_server_text(*request.server_text);
            }
            if (!model) {
                // Not noted in heard: with a MAC present an answered request is already recorded,
                // so unreachable is settled as false, and the error text is not used. The same
                // holds for the status request below.
                const ProbeResult reply =
                    co_await http_get_retrying(settings, request.address, std::string(paths::description));
                if (const HttpReply* ok = ok_reply(reply)) {
                    model = model_from_description(ok->body);
                }
            }
        }
    }

    std::optional<std::string> status;
    // A unit whose identity already said STARTING is not asked, so its status stays empty.
    if (mac && !starting) {
        const ProbeResult reply = co_await http_get_retrying(settings, request.address, std::string(paths::status));
        if (const HttpReply* ok = ok_reply(reply)) {
            status = parse_status(ok->body);
        }
        // An empty status compares unequal to the text, so a failed or unusable status reply
        // leaves starting false.
        starting = status == "STARTING";
    }

    UnitIdentity identity;
    identity.product = model.value_or(Product::Unknown);
    identity.firmware = std::move(firmware);
    identity.status = std::move(status);
    // A unit that gave no MAC counts as starting, whatever the reason. With a 503 for the MAC and
    // a refused identity request, starting is true, http_error is "refused" and unreachable is
    // false.
    identity.starting = starting || !mac;
    // Moved only here, because the model fallback above still reads the text.
    identity.server = std::move(request.server_text);
    identity.unreachable = not_reachable(heard.outcomes);
    if (mac) {
        identity.mac = std::move(mac->mac);
        identity.interface = std::move(mac->interface);
    } else {
        // The fallback MAC fills the field but does not hide the failure: starting stays true, the
        // interface stays empty and the last error is reported beside it.
        identity.mac = std::move(request.fallback_mac);
        identity.http_error = std::move(heard.last_error);
    }
    co_return identity;
}

}  // namespace korvo
