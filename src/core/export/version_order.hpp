#pragma once
// Firmware texts in the order of their versions, as the window orders them.

#include <string_view>

namespace korvo {

// Negative, zero or positive as version a comes before, with or after b. Dot-separated parts are
// compared by their leading number (3.9.2 before 3.10.0), a missing part counting as 0; within a
// part a suffix comes before the plain number, as a pre-release does (3.1.0-b2 before 3.1.0).
int compare_versions(std::string_view a, std::string_view b);

// A strict order for sorting texts by version: texts of the same version by their bytes.
struct VersionLess {
    bool operator()(std::string_view a, std::string_view b) const {
        const int order = compare_versions(a, b);
        return order != 0 ? order < 0 : a < b;
    }
};

}  // namespace korvo
