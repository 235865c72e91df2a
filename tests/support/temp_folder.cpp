/*
 * Makes a randomly named folder and deletes it with the object. path stays empty when creation
 * fails, and the destructor then removes nothing.
 */
#include "support/temp_folder.hpp"

#include <random>
#include <string>

#include <gtest/gtest.h>

namespace korvo::testing {

TempFolder::TempFolder(std::string_view prefix) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path base = fs::temp_directory_path(error);
    std::random_device seed;
    std::mt19937_64 random(seed());
    // create_directory answers false when the name is taken; another name is tried then.
    for (int attempt = 0; attempt < 100 && !error; ++attempt) {
        const fs::path candidate = base / (std::string(prefix) + "-" + std::to_string(random() % 1000000000));
        // A real failure, unlike a taken name, sets error and ends the loop; one from
        // temp_directory_path keeps it from starting.
        if (fs::create_directory(candidate, error)) {
            path = candidate;
            return;
        }
    }
    ADD_FAILURE() << "cannot make a temporary folder in " << base << ": " << error.message();
}

TempFolder::~TempFolder() {
    if (!path.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
}

}  // namespace korvo::testing
