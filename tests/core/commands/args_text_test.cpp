#include "core/commands/args_text.hpp"

#include <string>

#include <gtest/gtest.h>

#include "core/commands/constants.hpp"

namespace korvo {
namespace {

// "[0,0,...]" with count elements of the given text.
std::string list_of(std::size_t count, const std::string& element) {
    std::string text = "[";
    for (std::size_t i = 0; i < count; ++i) {
        text += (i == 0 ? "" : ",") + element;
    }
    return text + "]";
}

// The list is counted from the text, before any JSON value is built, and only where a command's
// device list stands.
TEST(OversizedDeviceList, CountsTheTopLevelDevicesArrayUpToTheBound) {
    const std::size_t most = commands::max_devices;
    const struct {
        std::string text;
        bool refused;
    } cases[] = {
        {R"({"fileName":"a.csv","devices":)" + list_of(most, "{\"ips\":[1,2],\"key\":[]}") + "}", false},
        {R"({"fileName":"a.csv","devices":)" + list_of(most + 1, "null") + "}", true},
        {R"({"devices":)" + list_of(most + 1, "[]") + R"(,"fileName":"a.csv"})", true},
        {R"({"devices":)" + list_of(most + 1, "0"), true},  // refused before the text's fault is reached
        {R"({"scan":{"devices":)" + list_of(most + 1, "0") + "}}", false},  // not the command's list
        {R"({"other":)" + list_of(most + 1, "0") + R"(,"devices":[]})", false},
        {R"({"devices":{"a":)" + list_of(most + 1, "0") + "}}", false},
        {list_of(most + 1, "0"), false},
        {"{\"devices\":[0,", false},  // no JSON: left to the parser
    };
    for (const auto& c : cases) {
        const auto refusal = oversized_device_list("export_csv", c.text);
        EXPECT_EQ(refusal.has_value(), c.refused) << c.text.substr(0, 60);
        if (refusal) {
            EXPECT_EQ(refusal->message,
                      "invalid args `devices` for command `export_csv`: the list holds more units than a scan can "
                      "find (at most " +
                          std::to_string(most) + ")");
        }
    }
}

}  // namespace
}  // namespace korvo
