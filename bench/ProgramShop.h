// The real DURorido program in a shop folder of its own, for the benchmarks
// that measure the whole server: a free port, the settings and lookup
// settings files pointing at a product file, the program started offscreen.
#pragma once

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <chrono>
#include <thread>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

// The program and the load generator of the build the benchmark belongs to.
struct BuiltTools {
    std::string program, loadgen;
};
inline BuiltTools ToolsBeside(const std::string& benchmarkPath)
{
    const std::string dir = benchmarkPath.substr(0, benchmarkPath.rfind('/'));
    return {dir + "/../app/DURorido", dir + "/../tools/terminal/durorido-carga"};
}

// A port no one listens on right now (the system's pick for a moment).
inline unsigned short FreePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// Copies the program into shop and writes its two settings files: two-line
// display, standard greeting, port, products at productFile (13 digits
// padded with zeros).
inline void PrepareShop(const std::string& program, const std::string& shop, unsigned short port,
                        const std::string& productFile)
{
    std::filesystem::copy_file(program, shop + "/DURorido");
    std::filesystem::permissions(shop + "/DURorido", std::filesystem::perms::owner_all);
    std::ofstream ini(shop + "/DURorido.ini", std::ios::binary);
    ini << "[SERVER]\r\nPorta=" << port << "\r\n\r\n[DISPLAY]\r\nM.Padrao=1\r\nDuasLinhas=1\r\nQuatroLinhas=0\r\n"
        << "MGreet1=  Passe o Produto\r\n\r\n[BANCO TXT]\r\nBDPath=" << productFile << "\r\n";
    std::ofstream layout(shop + "/ro_roz.ini", std::ios::binary);
    layout << "13'0'\r\n'\r\n'\r\n" << productFile << "\r\n";
}

// Starts the shop's program offscreen, its messages discarded; its pid.
inline pid_t StartProgram(const std::string& shop)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(shop.c_str()) != 0)
            _exit(127);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        std::freopen("/dev/null", "w", stderr);
        ::execl("./DURorido", "DURorido", static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

inline bool WaitForPort(unsigned short port, double seconds);

// Starts the shop's program and waits until it serves on port; -1 (said on
// standard error) when it does not within a minute.
inline pid_t StartServing(const std::string& shop, unsigned short port)
{
    const pid_t pid = StartProgram(shop);
    if (WaitForPort(port, 60))
        return pid;
    std::fprintf(stderr, "the program did not start serving\n");
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
}

// Waits until something accepts connections on port (the program started
// serving), at most `seconds`; false if nothing did. A load run that starts
// before would count its refused connections as failures.
inline bool WaitForPort(unsigned short port, double seconds)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(fd);
        if (up)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// A field of /proc/PID/status in bytes ("VmRSS:", "VmHWM:"), -1 if absent.
inline long long StatusBytes(pid_t pid, const char* field)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const std::size_t n = std::strlen(field);
    while (std::getline(in, line)) {
        if (line.compare(0, n, field) == 0)
            return std::atoll(line.c_str() + n) * 1024;
    }
    return -1;
}

}  // namespace bench
