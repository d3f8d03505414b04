// The real program with the real libraries: started offscreen in a
// temporary shop folder on a free port, with terminals over TCP.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "TestEnv.h"
#include "TempDir.h"

using namespace std::chrono_literals;
using testsupport::TempDir;
using testsupport::WriteBytes;

using testsupport::FreePort;

namespace {


class Terminal {
public:
    explicit Terminal(uint16_t port)
    {
        for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
            fd_ = testsupport::ConnectLoopback(port);
            if (fd_ < 0)
                std::this_thread::sleep_for(100ms);  // the program is still starting
        }
    }
    ~Terminal()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool connected() const { return fd_ >= 0; }
    void Scan(const std::string& bytes) { ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    std::string Receive(std::size_t n, std::chrono::milliseconds timeout = 5s)
    {
        std::string out;
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (out.size() < n) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd p{fd_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                break;
            char buffer[1024];
            const ssize_t got = ::recv(fd_, buffer, std::min(sizeof buffer, n - out.size()), 0);
            if (got <= 0)
                break;
            out.append(buffer, static_cast<std::size_t>(got));
        }
        return out;
    }

private:
    int fd_ = -1;
};

std::string Fit(std::string s, std::size_t width)
{
    s.resize(width, ' ');
    return s;
}

std::string TwoLineAnswer(const std::string& line1, const std::string& line2)
{
    return "\x07\x11" + Fit(line1, 20) + "\x12" + Fit(line2, 20);
}

// The configuration window's creation applies the standard greeting, with
// its two leading blanks: 17 bytes centred in 20.
const std::string kGreeting = "\x0e" + std::string("   Passe o Produto  ") + "\x10" + "\x0f" + std::string(20, ' ') +
                              "\x10" + "\x15" + std::string(20, ' ') + "\x10" + "\x16" + std::string(20, ' ') + "\x10";

class Program : public ::testing::Test {
protected:
    void SetUp() override
    {
        port = FreePort();
        std::filesystem::copy_file(DURORIDO_BINARY, shop.file("DURorido"));
        std::filesystem::permissions(shop.file("DURorido"), std::filesystem::perms::owner_all);
        WriteBytes(shop.file("produtos.txt"),
                   "7891000100103;Leite Integral Itamb\xC3\xA9 1L;R$ 4,99;Oferta;Leve 2\r\n"
                   "0012345678905;Caf\xC3\xA9 Pil\xC3\xA3o Tradicional 500g;R$ 18,90;;\r\n");
        WriteBytes(shop.file("ro_roz.ini"), "13'0'\r\n'\r\n'\r\n" + shop.file("produtos.txt") + "\r\n");
        WriteBytes(shop.file("DURorido.ini"),
                   "[SERVER]\r\nPorta=" + std::to_string(port) +
                       "\r\n\r\n[DISPLAY]\r\nM.Padrao=1\r\nDuasLinhas=1\r\nQuatroLinhas=0\r\nMGreet1=  Passe o Produto\r\n"
                       "\r\n[BANCO TXT]\r\nBDPath=" + shop.file("produtos.txt") + "\r\n");
        pid = ::fork();
        if (pid == 0) {
            if (::chdir(shop.path().c_str()) != 0)
                _exit(127);
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            ::execl("./DURorido", "DURorido", static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    void TearDown() override
    {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }

    TempDir shop;
    uint16_t port = 0;
    pid_t pid = -1;
};

TEST_F(Program, GreetsThenAnswersFoundAndNotFound)
{
    Terminal a(port);
    ASSERT_TRUE(a.connected());
    EXPECT_EQ(a.Receive(kGreeting.size()), kGreeting);
    a.Scan("7891000100103\r");
    EXPECT_EQ(a.Receive(43), TwoLineAnswer("Leite Integral Itambe 1L", "R$ 4,99"));
    a.Scan("012345678905\r");  // UPC-A of the second product
    EXPECT_EQ(a.Receive(43), TwoLineAnswer("Cafe Pilao Tradicional", "R$ 18,90"));
    a.Scan("000\r");
    EXPECT_EQ(a.Receive(43), TwoLineAnswer("      Produto", "  nao cadastrado"));
}

TEST_F(Program, InterleavedTerminalsAndTimeOut)
{
    Terminal a(port);
    ASSERT_TRUE(a.connected());
    Terminal b(port);
    ASSERT_TRUE(b.connected());
    ASSERT_EQ(a.Receive(kGreeting.size()), kGreeting);
    ASSERT_EQ(b.Receive(kGreeting.size()), kGreeting);

    // Both scan at once, their characters mixed on the server.
    a.Scan("78910");
    b.Scan("00123");
    a.Scan("00100103\r");
    b.Scan("45678905\r");
    EXPECT_EQ(a.Receive(43), TwoLineAnswer("Leite Integral Itambe 1L", "R$ 4,99"));
    EXPECT_EQ(b.Receive(43), TwoLineAnswer("Cafe Pilao Tradicional", "R$ 18,90"));

    // No Enter: the answer comes about a second after the first character.
    const auto t0 = std::chrono::steady_clock::now();
    b.Scan("7891000100103");
    EXPECT_EQ(b.Receive(43, 4s), TwoLineAnswer("Leite Integral Itambe 1L", "R$ 4,99"));
    const auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(waited, 600ms);
    EXPECT_LE(waited, 2500ms);
    EXPECT_EQ(a.Receive(1, 300ms), "") << "the other terminal gets nothing";
}

}  // namespace
