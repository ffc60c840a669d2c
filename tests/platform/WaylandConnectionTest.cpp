#include "platform/wayland/WaylandConnection.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <thread>

using namespace korvane;
using namespace Qt::StringLiterals;

namespace {

// A socket where a compositor would listen, and the connection's environment pointing at it.
class CompositorSocket
{
public:
    CompositorSocket()
    {
        path_ = folder_.filePath(u"wayland-test"_s).toStdString();
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path_.c_str());
        ok_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
            && ::listen(fd_, 4) == 0;
        previous_ = qgetenv("WAYLAND_DISPLAY");
        qputenv("WAYLAND_DISPLAY", QByteArray::fromStdString(path_));
    }
    ~CompositorSocket()
    {
        qputenv("WAYLAND_DISPLAY", previous_);
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool ok() const { return ok_; }
    int fd() const { return fd_; }

private:
    QTemporaryDir folder_;
    std::string path_;
    int fd_ = -1;
    bool ok_ = false;
    QByteArray previous_;
};

} // namespace

// A compositor that takes the connection but never answers, or hangs up, ends the connection with
// an error that says which, instead of leaving the read waiting for ever.
TEST(WaylandConnection, ACompositorThatNeverAnswersOrHangsUpIsAnError)
{
    {
        CompositorSocket silent;
        ASSERT_TRUE(silent.ok());
        const platform::wayland::Connection connection(std::chrono::milliseconds(200));
        EXPECT_FALSE(connection.isOpen());
        EXPECT_EQ(connection.error(), u"The Wayland compositor did not answer within 0.2 s"_s);
    }
    {
        CompositorSocket hangsUp;
        ASSERT_TRUE(hangsUp.ok());
        std::thread compositor([fd = hangsUp.fd()] {
            const int client = ::accept(fd, nullptr, nullptr);
            if (client >= 0)
                ::close(client);
        });
        const platform::wayland::Connection connection(std::chrono::seconds(30));
        compositor.join();
        EXPECT_FALSE(connection.isOpen());
        EXPECT_EQ(connection.error(), u"The connection to the Wayland compositor broke"_s);
    }
}
