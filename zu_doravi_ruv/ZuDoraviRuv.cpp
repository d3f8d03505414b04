// The C interface of the terminal link library.
#include <cstring>
#include <mutex>
#include <new>

#include "TerminalServer.h"
#include "WireText.h"
#include "Zu_doravi_ruv.h"

namespace {

constexpr const char* kVersion = "1.0";

// g_lifeMutex guards g_server and g_shutDown together. Once LinkShutdown sets g_shutDown, Server()
// returns null for good, so every later call through Guarded does nothing and LinkGetStartError
// reports 0.
std::mutex g_lifeMutex;
zdr::TerminalServer* g_server = nullptr;
bool g_shutDown = false;

// Created on first use. Never destroyed at process exit: the I/O thread may
// still be running then, and the process ends it.
zdr::TerminalServer* Server()
{
    std::lock_guard<std::mutex> guard(g_lifeMutex);
    // With nothrow new, a failed allocation leaves g_server null and the call is skipped; the next
    // call tries again.
    if (!g_server && !g_shutDown)
        g_server = new (std::nothrow) zdr::TerminalServer();
    return g_server;
}

template <typename F>
void Guarded(F f)
{
    // No C++ exception may cross the C interface.
    try {
        if (zdr::TerminalServer* s = Server())
            f(*s);
    } catch (...) {
    }
}

}  // namespace

extern "C" {

void LinkStartServer(int32_t port)
{
    Guarded([port](zdr::TerminalServer& s) { s.Start(port); });
}

void LinkSetMaxConnectionsPerAddress(int32_t count)
{
    // Zero and negative counts both become 0, which the server takes as no per-address limit.
    Guarded([count](zdr::TerminalServer& s) { s.SetMaxPerAddress(count > 0 ? static_cast<std::size_t>(count) : 0); });
}

int32_t LinkGetStartError(void)
{
    int32_t error = 0;
    Guarded([&error](zdr::TerminalServer& s) { error = s.startError(); });
    return error;
}

void LinkSetNotifyWindow(LinkWindow* window, uint32_t connectionMessage, uint32_t charMessage)
{
    Guarded([=](zdr::TerminalServer& s) { s.SetNotify(window, connectionMessage, charMessage); });
}

void LinkStopServer(void)
{
    Guarded([](zdr::TerminalServer& s) { s.Stop(); });
}

void LinkShutdown(void)
{
    // The server is detached under the lock but deleted after the lock is released, so its
    // destructor runs without holding g_lifeMutex while other calls meanwhile find no server.
    zdr::TerminalServer* server;
    {
        std::lock_guard<std::mutex> guard(g_lifeMutex);
        server = g_server;
        g_server = nullptr;
        g_shutDown = true;
    }
    try {
        delete server;
    } catch (...) {
    }
}

void LinkSelectTerminal(uint16_t terminal)
{
    Guarded([terminal](zdr::TerminalServer& s) { s.Select(terminal); });
}

void LinkSendCode(uint8_t code)
{
    const char byte = static_cast<char>(code);
    Guarded([byte](zdr::TerminalServer& s) { s.Send(std::string_view(&byte, 1)); });
}

void LinkSendText(const char* text)
{
    // WireText turns bytes below 32 into spaces and stops at 255 bytes, so a text cannot carry
    // terminal codes; a null text sends an empty string.
    Guarded([text](zdr::TerminalServer& s) { s.Send(zdr::WireText(text)); });
}

void LinkGotoLine1(void)
{
    Guarded([](zdr::TerminalServer& s) { s.Send(std::string_view(&zdr::kGotoLine1, 1)); });
}

void LinkGotoLine2(void)
{
    Guarded([](zdr::TerminalServer& s) { s.Send(std::string_view(&zdr::kGotoLine2, 1)); });
}

void LinkGetVersion(char buffer[256])
{
    if (!buffer)
        return;
    // strncpy does not terminate a source of 255 bytes or more, hence the explicit terminator.
    std::strncpy(buffer, kVersion, 255);
    buffer[255] = '\0';
}

void LinkGetTerminalAddress(uint16_t terminal, char buffer[64])
{
    if (!buffer)
        return;
    // The buffer stays empty when there is no server (e.g. after LinkShutdown) or the lookup
    // throws.
    buffer[0] = '\0';
    Guarded([terminal, buffer](zdr::TerminalServer& s) {
        const std::string address = s.AddressOf(terminal);
        // A longer address is cut to 63 bytes, and the next line always terminates it.
        std::strncpy(buffer, address.c_str(), 63);
        buffer[63] = '\0';
    });
}

}  // extern "C"
