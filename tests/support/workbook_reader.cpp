#include "support/workbook_reader.hpp"

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

namespace korvo::testing {
namespace {

// The reader starts python and a spreadsheet library: slow on a busy machine, never minutes.
constexpr int reader_time_limit_seconds = 120;
// Debian's own python, which has python3-openpyxl, whatever other python comes first on the path.
constexpr std::string_view python = "/usr/bin/python3";

}  // namespace

nlohmann::json read_workbook(const std::filesystem::path& path) {
    const std::string command = "timeout " + std::to_string(reader_time_limit_seconds) + " " + std::string(python) +
                                " '" + KORVO_READ_WORKBOOK + "' '" + path.string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "could not start " << command;
        return nullptr;
    }
    std::string output;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        output.append(buffer, got);
    }
    const int status = pclose(pipe);
    auto read = nlohmann::json::parse(output, nullptr, false);
    if (status != 0 || read.is_discarded()) {
        ADD_FAILURE() << command << " failed with status " << status << ": " << output;
        return nullptr;
    }
    return read;
}

}  // namespace korvo::testing
