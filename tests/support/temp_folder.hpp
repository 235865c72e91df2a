#pragma once
// A new folder of the test's own in the system's temporary folder, removed with its content when
// the object goes away.

#include <filesystem>
#include <string_view>

namespace korvo::testing {

struct TempFolder {
    std::filesystem::path path;

    // Named <prefix>-<random letters>; the test fails when no folder can be made.
    explicit TempFolder(std::string_view prefix = "korvo-test");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
};

}  // namespace korvo::testing
