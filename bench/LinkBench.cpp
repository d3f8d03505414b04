// Terminal link benchmark: the library with a minimal echo program (on
// every 13, answer with code 7, line 1 text, line 2 text, from the
// program's own thread, as the real program does) against a plain Asio echo
// server giving the same 43-byte answer from its I/O thread, both driven by
// the load generator over 127.0.0.1 with 1, 100 and 1000 terminals.
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <asio.hpp>

#include "BenchUtil.h"
#include "LinkEcho.h"
#include "LoadRun.h"
#include "TerminalServer.h"
#include "WireText.h"
#include "Zu_doravi_ruv.h"

using asio::ip::tcp;

namespace {

using bench::kLine1;
using bench::kLine2;
using bench::LinkEcho;
const std::string kAnswer = "\x07\x11" + kLine1 + "\x12" + kLine2;

// The plain baseline: everything on one Asio I/O thread.
class PlainEcho {
public:
    // Port 0 lets the system pick a free loopback port, and port() reads it back from the bound
    // acceptor.
    PlainEcho() : acceptor_(io_, tcp::endpoint(asio::ip::address_v4::loopback(), 0))
    {
        // Accept is queued before run() starts so that the context has work; run() with nothing
        // queued would return at once.
        Accept();
        thread_ = std::thread([this] { io_.run(); });
    }
    ~PlainEcho()
    {
        // stop() makes run() return even with accepts and reads still pending, so the join can
        // finish.
        io_.stop();
        thread_.join();
    }
    unsigned short port() const { return acceptor_.local_endpoint().port(); }

private:
    struct Conn : std::enable_shared_from_this<Conn> {
        explicit Conn(tcp::socket s) : socket(std::move(s)) {}
        void Read()
        {
            // The handler holds self, so a Conn lives only while one of its reads or writes is
            // pending; an error drops the last reference and closes the socket.
            socket.async_read_some(asio::buffer(buffer), [self = shared_from_this()](const asio::error_code& ec, std::size_t n) {
                if (ec)
                    return;
                std::string out;
                // Gives one answer per carriage return in the chunk: a read holding two scans
                // yields 86 bytes, and a scan split over two reads is answered once, when its 13
                // arrives.
                for (std::size_t i = 0; i < n; ++i) {
                    if (self->buffer[i] == '\r')
                        out += kAnswer;
                }
                if (out.empty()) {
                    self->Read();
                    return;
                }
                // The answer moves to the heap and the write handler holds it, because async_write
                // needs the bytes until it completes.
                auto data = std::make_shared<std::string>(std::move(out));
                // The next read is issued only after the write finishes, so answers on one
                // connection never overlap.
                asio::async_write(self->socket, asio::buffer(*data), [self, data](const asio::error_code& ec, std::size_t) {
                    if (!ec)
                        self->Read();
                });
            });
        }
        tcp::socket socket;
        std::array<char, 1024> buffer{};
    };
    void Accept()
    {
        acceptor_.async_accept([this](const asio::error_code& ec, tcp::socket s) {
            if (!ec) {
                // Turns Nagle's delay off so each small answer leaves at once, since round trips
                // are what is measured.
                s.set_option(tcp::no_delay(true));
                std::make_shared<Conn>(std::move(s))->Read();
            }
            Accept();
        });
    }
    asio::io_context io_;
    tcp::acceptor acceptor_;
    std::thread thread_;
};

}  // namespace

int main(int argc, char** argv)
{
    bench::RaiseFileLimit();  // a thousand terminals need a thousand descriptors
    const std::string self = argv[0];
    // Without an argument, the load generator is looked for relative to this program's directory.
    const std::string loadgen = argc > 1 ? argv[1] : self.substr(0, self.rfind('/')) + "/../tools/terminal/durorido-carga";
    const double seconds = argc > 2 ? std::atof(argv[2]) : 3.0;
    char dir[] = "/tmp/durorido-linkbench.XXXXXX";
    // The temporary directory holds the scan codes, 100 thirteen-digit codes, 7891000100100
    // through 7891000100199, one per line.
    const std::string codes = std::string(::mkdtemp(dir)) + "/codigos.txt";
    {
        std::ofstream out(codes);
        for (int i = 0; i < 100; ++i)
            out << 7891000100100 + i << "\n";
    }

    bench::PrintMachine();
    std::printf("data: 14-byte scans (13 digits and 13), 43-byte two-line answers, %.0f s per run, loopback\n\n", seconds);
    std::printf("%-10s %-22s %12s %12s %8s   %s\n", "terminais", "measure", "library", "plain asio", "ratio", "target");

    PlainEcho plain;
    LinkEcho link;
    link.Start(0);  // a port the system picks
    const unsigned short port = link.port();

    bool allOk = true;
    for (int terminals : {1, 100, 1000}) {
        // For each terminal count the baseline runs first and then the library, one after the
        // other against the same two running servers.
        const bench::Result base = bench::RunLoad(loadgen, plain.port(), terminals, codes, seconds);
        const bench::Result ours = bench::RunLoad(loadgen, port, terminals, codes, seconds);
        allOk = allOk && base.ok && ours.ok;
        // A zero baseline prints ratio 0 instead of dividing by zero.
        std::printf("%-10d %-22s %9.1f us %9.1f us %8.2f   %s\n", terminals, "round trip, median", ours.median, base.median,
                    base.median > 0 ? ours.median / base.median : 0, "ratio <= 2");
        std::printf("%-10s %-22s %9.1f us %9.1f us %8.2f\n", "", "round trip, p99", ours.p99, base.p99,
                    base.p99 > 0 ? ours.p99 / base.p99 : 0);
        std::printf("%-10s %-22s %12.0f %12.0f %8.2f   %s\n", "", "answers per second", ours.perSecond, base.perSecond,
                    base.perSecond > 0 ? ours.perSecond / base.perSecond : 0, "ratio >= 0.5");
    }
    // The file goes first because rmdir removes only an empty directory.
    std::remove(codes.c_str());
    ::rmdir(dir);
    if (!allOk)
        std::printf("\nsome runs reported failures: see the load generator's output\n");
    return allOk ? 0 : 1;
}
