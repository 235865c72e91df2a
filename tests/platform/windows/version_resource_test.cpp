// The version resource of korvo37-scan.exe, read back as Explorer reads it.

#include <windows.h>

#include <filesystem>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "base/common/constants.hpp"
#include "platform/path_text.hpp"
#include "platform/windows/wide_text.hpp"

namespace korvo {
namespace {

// The scanner is built at the top of the build folder, beside this test.
std::filesystem::path scanner_path() {
    std::wstring self(MAX_PATH, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
    self.resize(length);
    return std::filesystem::path(self).parent_path() / L"korvo37-scan.exe";
}

std::optional<std::string> string_value(const std::vector<std::byte>& info, const std::wstring& name) {
    // U.S. English in UTF-16, the one translation the resource declares.
    const std::wstring key = L"\\StringFileInfo\\040904B0\\" + name;
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(info.data(), key.c_str(), &value, &length) || value == nullptr) {
        return std::nullopt;
    }
    return utf8_from_wide(static_cast<const wchar_t*>(value));
}

TEST(VersionResource, NamesTheCompanyTheProductAndItsVersion) {
    const std::filesystem::path scanner = scanner_path();
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(scanner.c_str(), &ignored);
    ASSERT_GT(size, 0u) << "no version resource in " << path_text(scanner);
    std::vector<std::byte> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(scanner.c_str(), 0, size, info.data()));

    EXPECT_EQ(string_value(info, L"CompanyName"), std::string(product::company));
    EXPECT_EQ(string_value(info, L"FileDescription"), std::string(product::name));
    EXPECT_EQ(string_value(info, L"ProductName"), std::string(product::name));
    EXPECT_EQ(string_value(info, L"FileVersion"), std::string(product::version));
    EXPECT_EQ(string_value(info, L"ProductVersion"), std::string(product::version));

    void* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", &fixed, &length));
    ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
    const auto* numbers = static_cast<const VS_FIXEDFILEINFO*>(fixed);
    EXPECT_EQ(numbers->dwSignature, 0xFEEF04BDu);
    // 2.0.0.0: major and minor in the high word, build and revision in the low one.
    EXPECT_EQ(numbers->dwFileVersionMS, MAKELONG(0, 2));
    EXPECT_EQ(numbers->dwFileVersionLS, 0u);
    EXPECT_EQ(numbers->dwProductVersionMS, MAKELONG(0, 2));
    EXPECT_EQ(numbers->dwProductVersionLS, 0u);
    EXPECT_EQ(numbers->dwFileType, static_cast<DWORD>(VFT_APP));
}

}  // namespace
}  // namespace korvo
