/*
 * Checks what the shell needs to show its page: the policy text, the type given for a path, the
 * embedded files and the context built from them. page_files() supplies the built page to the
 * unpacking, type and context checks, so a build whose page lacks its index, script or stylesheet
 * fails here.
 */
#include <string>

#include <gtest/gtest.h>

#include "shell/content_policy.hpp"
#include "shell/embedded_file.hpp"
#include "shell/mime_type.hpp"
#include "shell/shell_context.hpp"

namespace korvo::shell {
namespace {

TEST(ContentPolicy, ListsTheDirectivesInOrderAndAllowsNothingInline) {
    EXPECT_EQ(content_security_policy(),
              "default-src 'self'; img-src 'self' data:; style-src 'self'; script-src 'self'; connect-src ipc:");
}

TEST(MimeType, GivesTheExactTypesWebKitRequiresForScriptsAndStyles) {
    // The type follows the last extension without regard to case, so LOGO.PNG is a PNG. An
    // extension it does not know, such as gz, gets the same type as no extension.
    const struct {
        const char* path;
        const char* type;
    } cases[] = {
        {"/index.html", "text/html"},
        {"/assets/index-vBruXHpp.js", "text/javascript"},
        {"/assets/index-CZ1FBh92.css", "text/css"},
        {"/assets/korvo_logo-BEABpn8F.png", "image/png"},
        {"/assets/LOGO.PNG", "image/png"},
        {"/icon.svg", "image/svg+xml"},
        {"/assets/font.woff2", "font/woff2"},
        {"/assets.js/README", "application/octet-stream"},  // a dot in a folder name is no extension
        {"/noextension", "application/octet-stream"},
        {"/archive.tar.gz", "application/octet-stream"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mime_type(c.path), c.type) << c.path;
    }
}

TEST(EmbeddedPage, HoldsTheBuiltPageAndUnpacksEveryFile) {
    const auto files = page_files();
    // Stops the test here, because the lookup is dereferenced near the end.
    ASSERT_NE(find_file(files, "/index.html"), nullptr);
    bool script = false;
    bool style = false;
    for (const auto& file : files) {
        auto bytes = decompress(file);
        ASSERT_TRUE(bytes.ok()) << file.path;
        EXPECT_EQ(bytes->size(), file.size);
        // Small files can grow when compressed, so some overhead is allowed: a file of 10 bytes
        // may take up to 73.
        EXPECT_LT(file.compressed.size(), file.size + 64) << file.path;
        script = script || mime_type(file.path) == "text/javascript";
        style = style || mime_type(file.path) == "text/css";
    }
    EXPECT_TRUE(script);
    EXPECT_TRUE(style);
    const auto index = decompress(*find_file(files, "/index.html"));
    EXPECT_NE(index->find("<html"), std::string::npos);
}

TEST(EmbeddedPage, ReportsDamagedDataInsteadOfServingIt) {
    const auto& index = *find_file(page_files(), "/index.html");
    std::string damaged(reinterpret_cast<const char*>(index.compressed.data()), index.compressed.size());
    damaged.resize(damaged.size() / 2);
    // Keeps the full size beside half the data; compressed points into damaged, which has to
    // outlive this.
    const EmbeddedFile truncated{.path = index.path,
                                 .compressed = {reinterpret_cast<const unsigned char*>(damaged.data()), damaged.size()},
                                 .size = index.size};
    EXPECT_FALSE(decompress(truncated).ok());
    // Here the data is whole and the recorded size is one too high, so the unpacked length must be
    // compared with it.
    const EmbeddedFile wrong_size{.path = index.path, .compressed = index.compressed, .size = index.size + 1};
    EXPECT_FALSE(decompress(wrong_size).ok());
}

TEST(ShellContext, CarriesTheWindowSettingsPolicyAndIcons) {
    auto context = build_shell_context(page_files(), icon_files());
    ASSERT_TRUE(context.ok()) << context.error().message;
    EXPECT_EQ(context->window.label, "main");
    EXPECT_EQ(context->window.title, "Korvo 37 IP Scanner");
    EXPECT_EQ(context->window.width, 560);
    EXPECT_EQ(context->window.height, 760);
    EXPECT_EQ(context->window.min_width, 440);
    EXPECT_EQ(context->window.min_height, 600);
    EXPECT_EQ(context->start_page, "korvo://app/index.html");
    EXPECT_EQ(context->content_policy, content_security_policy());
    ASSERT_EQ(context->icons.size(), 3u);
    // A PNG file starts with the byte 0x89 followed by the letters PNG, hence the offset of 1.
    for (const auto& png : context->icons) {
        EXPECT_EQ(png.substr(1, 3), "PNG");
    }
}

TEST(ShellContext, RefusesAPageWithoutIndex) {
    const auto files = page_files();
    std::vector<EmbeddedFile> without_index;
    for (const auto& file : files) {
        if (file.path != "/index.html") {
            without_index.push_back(file);
        }
    }
    // The icons are the same as in the passing test, so the absent index is what causes the
    // refusal.
    EXPECT_FALSE(build_shell_context(without_index, icon_files()).ok());
}

}  // namespace
}  // namespace korvo::shell
