// Identification against a real web server: busybox httpd serving a unit's four endpoints as files.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include "core/identify/identify_unit.hpp"
#include "core/probe/http_get.hpp"
#include "support/fake_unit.hpp"
#include "support/probe_printers.hpp"
#include "support/run_task.hpp"

// Handed to posix_spawnp so that busybox runs with this process's environment.
extern char** environ;

namespace korvo {
namespace {

namespace fs = std::filesystem;

// A directory of files under the system's temporary directory, removed with the object.
struct TempDir {
    fs::path path;
    TempDir() {
        // mkdtemp fills in the X's in place, so it needs a writable string. If it fails, path
        // stays empty, and the test checks for that before writing anything.
        std::string pattern = (fs::temp_directory_path() / "korvo-httpd-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) {
            path = pattern;
        }
    }
    ~TempDir() {
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        fs::remove_all(path, ignored);
    }
    void write(const std::string& relative, const std::string& content) const {
        const fs::path file = path / relative;
        // For "api/mac" this creates api first. For "description.xml" the parent is the directory
        // itself, and one that already exists is no error.
        fs::create_directories(file.parent_path());
        // The temporary stream is closed at the end of the statement, so the content is on disk
        // before the server is started.
        std::ofstream(file, std::ios::binary) << content;
    }
};

// busybox httpd in the foreground on 127.0.0.1:port; terminated and reaped with the object.
struct Httpd {
    pid_t pid = -1;
    std::uint16_t port = 0;

    Httpd(const fs::path& root, std::uint16_t listen_port) : port(listen_port) {
        const std::string address = "127.0.0.1:" + std::to_string(port);
        const std::string home = root.string();
        // argv holds pointers into address and home, so both strings must live until the spawn
        // returns. With -f httpd does not detach, which keeps pid the server's own for the
        // destructor to kill and reap.
        const char* argv[] = {"busybox", "httpd", "-f", "-p", address.c_str(), "-h", home.c_str(), nullptr};
        if (posix_spawnp(&pid, "busybox", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) {
            // After a failed spawn the content of pid is unspecified, so it is set back to the
            // value the other methods take as "no process".
            pid = -1;
        }
    }
    ~Httpd() {
        // kill with zero or a negative pid would signal a group of processes instead of one.
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    // Waits, at most limit, until the server accepts connections; false if it exited or never did.
    bool wait_until_listening(Duration limit) const {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        asio::io_context context;
        const asio::ip::tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
        while (pid > 0 && std::chrono::steady_clock::now() < deadline) {
            // With WNOHANG the result is 0 while the child still runs. Anything else ends the wait
            // early, for instance when busybox lacks httpd and exits at once.
            if (waitpid(pid, nullptr, WNOHANG) != 0) {
                return false;
            }
            // A fresh socket for each attempt, since one whose connect failed is not reused.
            asio::ip::tcp::socket socket(context);
            asio::error_code error;
            socket.connect(endpoint, error);
            if (!error) {
                return true;
            }
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
};

TEST(IdentifyWithBusybox, IdentifiesTheUnitBehindARealWebServer) {
    TempDir root;
    ASSERT_FALSE(root.path.empty());
    // Hyphens, lower case and the newline are deliberate: the result must equal the MAC parsed
    // from colons and capitals.
    root.write("api/mac", "00-1a-2b-3c-4d-5e (eth0)\n");
    root.write("api/identity", R"({"NAME":"Spire","VERSION":3.25,"SERIAL":"K37-0001"})");
    root.write("description.xml",
               "<?xml version=\"1.0\"?>\n<root><device><modelName>Spire</modelName></device></root>\n");
    root.write("api/status", "{\"STATUS\": \"ok\"}\n");

    // Declared after root, so it is destroyed first: the server is gone before its files are
    // removed.
    Httpd httpd(root.path, testing::unused_port());
    ASSERT_GT(httpd.pid, 0) << "busybox could not be started";
    ASSERT_TRUE(httpd.wait_until_listening(10s)) << "busybox httpd did not start listening";

    const ProbeSettings settings{.connect_timeout = 5s, .exchange_timeout = 5s, .port = httpd.port};
    const Ipv4 loopback = make_ipv4(127, 0, 0, 1);
    EXPECT_EQ(testing::run_task(identify_unit(IdentifyRequest{.address = loopback}, settings)),
              (UnitIdentity{.mac = parse_mac("00:1A:2B:3C:4D:5E"),
                            .interface = "eth0",
                            .product = Product::Spire,
                            .firmware = "3.25",
                            .status = "OK",
                            .starting = false}));

    // A path the server does not have is a reply too, with the server's status.
    const auto missing = testing::run_task(http_get_retrying(settings, loopback, "/missing"));
    ASSERT_TRUE(missing && std::holds_alternative<HttpReply>(*missing));
    EXPECT_EQ(std::get<HttpReply>(*missing).status, 404);
}

}  // namespace
}  // namespace korvo
