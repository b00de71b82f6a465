// SPDX-License-Identifier: GPL-3.0-or-later
// A sound server that accepts the connection and never answers must not
// hold the program up: the window comes up with empty lists.
#include <gtest/gtest.h>

#include <QComboBox>
#include "controls/button/cmd.h"

#include <chrono>
#include <cstdlib>
#include <string>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "app/kadrelo_main.h"
#include "support/process.h"
#include "support/scoped_backend.h"

namespace {

// A listening socket that nobody serves: connections are accepted by the
// kernel and then hear nothing.
class SilentServer {
public:
    explicit SilentServer(const std::string& path) : path_(path) {
        fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        ok_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(fd_, 16) == 0;
    }
    ~SilentServer() {
        if (fd_ >= 0) close(fd_);
        unlink(path_.c_str());
    }
    bool ok() const { return ok_; }

private:
    std::string path_;
    int fd_ = -1;
    bool ok_ = false;
};

TEST(HungServer, WindowComesUpWithEmptyListsWithinAboutASecond) {
    const kadrelo::test::TempDir dir;
    const std::string socketPath = dir / "native";
    SilentServer server(socketPath);
    ASSERT_TRUE(server.ok());
    setenv("PULSE_SERVER", ("unix:" + socketPath).c_str(), 1);
    // Made after the address is set, so that it connects to the silent server.
    kadrelo::test::ScopedBackend backend(nullptr);

    auto began = std::chrono::steady_clock::now();
    Kadrelo主页 window;
    auto took = std::chrono::steady_clock::now() - began;
    EXPECT_EQ(window.captureList()->count(), 0);
    EXPECT_EQ(window.outputList()->count(), 0);
    // One deadline for the whole load, not one per question asked.
    EXPECT_LT(took, std::chrono::milliseconds(2500));

    window.playButton()->Click();
    EXPECT_EQ(window.playButton()->Caption(), QStringLiteral("开始"));
}

}  // namespace
