// Reading back an earlier list of the largest size a scan can make, as CSV and as a workbook, and
// comparing it with the units found now: 65536 units, every field filled, a quarter with new
// firmware and a quarter gone. Prints each file's size and the time to read it, and to compare.

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "base/common/ipv4.hpp"
#include "core/compare/comparison.hpp"
#include "core/compare/earlier_workbook.hpp"
#include "core/export/csv.hpp"
#include "core/export/workbook.hpp"

namespace {

using namespace korvo;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t unit_total = 65536;

std::string mac_of(std::uint32_t index) {
    char text[18];
    std::snprintf(text, sizeof text, "00:1A:2B:%02X:%02X:%02X", (index >> 16) & 0xFFU, (index >> 8) & 0xFFU,
                  index & 0xFFU);
    return text;
}

std::vector<Device> site(bool updated) {
    std::vector<Device> devices;
    for (std::uint32_t i = 0; i < unit_total; ++i) {
        if (updated && i % 4 == 3) {
            continue;
        }
        Device device;
        device.key = mac_of(i);
        device.mac = parse_mac(device.key);
        device.ips = {Ipv4{make_ipv4(10, 77, 0, 0).value + i}};
        device.interface = "eth0";
        device.product = i % 2 == 0 ? Product::Orb : Product::Spire;
        device.firmware = updated && i % 4 == 0 ? "3.1.4" : "3.1.2";
        device.status = "OK";
        devices.push_back(std::move(device));
    }
    return devices;
}

double milliseconds_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The process's CPU time, which other load on the machine disturbs less than the wall time.
double cpu_milliseconds_since(std::clock_t start) {
    return 1000.0 * static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
}

}  // namespace

int main() {
    const std::vector<Device> before = site(false);
    const std::string earlier_text = csv_content(before);
    const Result<std::string> earlier_book = workbook_content(before, {});
    if (!earlier_book) {
        std::fprintf(stderr, "no workbook: %s\n", earlier_book.error().message.c_str());
        return 1;
    }
    const std::vector<Device> now = site(true);

    const Clock::time_point read_start = Clock::now();
    const Result<EarlierList> earlier = read_earlier_csv(earlier_text);
    const double read_ms = milliseconds_since(read_start);
    const Clock::time_point book_start = Clock::now();
    const std::clock_t book_cpu_start = std::clock();
    const Result<EarlierList> from_book = read_earlier_workbook(*earlier_book);
    const double book_ms = milliseconds_since(book_start);
    const double book_cpu_ms = cpu_milliseconds_since(book_cpu_start);
    for (const auto* read : {&earlier, &from_book}) {
        if (!*read) {
            std::fprintf(stderr, "refused: %s\n", read->error().message.c_str());
            return 1;
        }
    }
    if (*from_book != *earlier) {
        std::fprintf(stderr, "the workbook read back differs from the CSV\n");
        return 1;
    }
    const Clock::time_point compare_start = Clock::now();
    const Comparison comparison = compare_with_earlier(*earlier, now);
    const double compare_ms = milliseconds_since(compare_start);
    std::printf(
        "%u units: CSV %.1f MB read in %.0f ms, workbook %.1f MB read in %.0f ms (%.0f ms of CPU); "
        "compared %.0f ms, %zu missing\n",
        unit_total, static_cast<double>(earlier_text.size()) / 1e6, read_ms,
        static_cast<double>(earlier_book->size()) / 1e6, book_ms, book_cpu_ms, compare_ms, comparison.missing.size());
    return 0;
}
