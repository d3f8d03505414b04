// Load generator: opens N terminals to a server, has each scan barcodes
// from a list, checks each answer against an expected-answer file when one
// is given, and prints answers per second and round-trip latencies. Bounded
// in count and time. For servers on this machine or a test network only.
//
//   durorido-carga --porta P [--host 127.0.0.1] [--terminais N]
//       --codigos FILE [--esperado FILE] [--linhas 2|4] [--sem-enter]
//       [--saudacao] [--duracao SEGUNDOS] [--consultas N] [--intervalo MS]
#include <algorithm>
#include <array>
#include <functional>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <vector>

#include <asio.hpp>

#include "AnswerTracker.h"
#include "TerminalDisplay.h"

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// Defaults are set before ParseOptions overwrites them. Terminals, lines, seconds and maxQueries
// are range-checked there.
struct Options {
    std::string host = "127.0.0.1";
    std::string port;
    int terminals = 1;
    std::string codesFile;
    std::string expectedFile;
    int lines = 2;
    bool enter = true;
    bool greeting = false;
    double seconds = 10;
    long maxQueries = 1000000;
    int intervalMs = 0;  // least time between two scans of one terminal
};

// State shared by every terminal. Only the single thread in io.run() touches it, so there is no
// locking. queries counts scans sent and latencies gets one entry per timed answer, so comparing
// their sizes tells whether every scan has been answered.
struct Shared {
    Options options;
    std::vector<std::string> codes;
    // Each value holds the fields after the code in a line such as "code;line1;line2".
    std::map<std::string, std::vector<std::string>> expected;  // code -> display lines
    std::vector<double> latencies;
    long queries = 0;
    long mismatches = 0;
    long failures = 0;
    Clock::time_point deadline;
    std::optional<Clock::time_point> firstScan;  // throughput counts from here (after any greeting)
    // Set by the first terminal that finds a limit reached; every other terminal then closes at
    // its next scan, and read or write errors stop counting as failures.
    bool stopping = false;
};

// One simulated connection. Every handler captures shared_from_this, so a terminal lives as long
// as any operation on it is pending, even after main drops its pointer.
class Terminal : public std::enable_shared_from_this<Terminal> {
public:
    // next_ starts at index and advances by the terminal count, so terminals take interleaved
    // codes: with 3 terminals and 5 codes, terminal 0 scans codes 0, 3, 1 (6 % 5), 4.
    Terminal(asio::io_context& io, Shared& shared, int index)
        : socket_(io), timer_(io), shared_(shared), index_(index), next_(static_cast<std::size_t>(index)),
          display_(shared.options.lines), tracker_(shared.options.lines)
    {
    }

    // A failed connect counts one failure and the terminal does nothing more. On success it starts
    // reading and either scans at once or, with a greeting, leaves the first scan to OnBytes.
    void Start(const tcp::resolver::results_type& endpoints)
    {
        asio::async_connect(socket_, endpoints, [self = shared_from_this()](const asio::error_code& ec, const tcp::endpoint&) {
            if (ec) {
                ++self->shared_.failures;
                return;
            }
            self->socket_.set_option(tcp::no_delay(true));
            self->Read();
            if (!self->shared_.options.greeting)
                self->Scan();
        });
    }

private:
    // Closing the socket here cancels the pending read. Its error is not counted because stopping
    // is already set.
    void Scan()
    {
        if (shared_.stopping || Clock::now() >= shared_.deadline || shared_.queries >= shared_.options.maxQueries) {
            shared_.stopping = true;
            asio::error_code ignored;
            socket_.close(ignored);
            return;
        }
        // The scan is counted before it is sent, so the watcher in main waits for its answer.
        ++shared_.queries;
        if (!shared_.firstScan)
            shared_.firstScan = Clock::now();
        current_ = shared_.codes[next_ % shared_.codes.size()];
        next_ += static_cast<std::size_t>(shared_.options.terminals);
        // out_ holds the bytes until async_write completes. This is enough because a terminal
        // sends its next scan only after the current one is answered.
        out_ = current_;
        if (shared_.options.enter)
            out_ += '\r';
        // sent_ is used both for the round-trip time and for pacing.
        sent_ = Clock::now();
        waiting_ = true;
        asio::async_write(socket_, asio::buffer(out_), [self = shared_from_this()](const asio::error_code& ec, std::size_t) {
            if (ec && !self->shared_.stopping)
                ++self->shared_.failures;
        });
    }

    // A real terminal scans a few times a second at most: --intervalo keeps
    // each terminal to that pace.
    void ScanPaced()
    {
        // due is measured from the last send, so the interval includes the round trip: with 250 ms
        // and a 40 ms answer, the next scan waits another 210 ms.
        const auto due = sent_ + std::chrono::milliseconds(shared_.options.intervalMs);
        if (shared_.options.intervalMs <= 0 || Clock::now() >= due) {
            Scan();
            return;
        }
        timer_.expires_at(due);
        // A cancelled or failed wait skips the scan.
        timer_.async_wait([self = shared_from_this()](const asio::error_code& ec) {
            if (!ec)
                self->Scan();
        });
    }

    // Reads again after each chunk until an error. An error counts as a failure only while the run
    // is not stopping.
    void Read()
    {
        socket_.async_read_some(asio::buffer(buffer_), [self = shared_from_this()](const asio::error_code& ec, std::size_t n) {
            if (ec) {
                if (!self->shared_.stopping)
                    ++self->shared_.failures;
                return;
            }
            self->OnBytes(std::string_view(self->buffer_.data(), n));
            self->Read();
        });
    }

    // Bytes go one at a time so that display and tracker see the same byte. The check then runs at
    // the exact byte that completes an answer, before later bytes change the display.
    void OnBytes(std::string_view bytes)
    {
        // Greeting lines end in code 16; the fourth one ends the greeting.
        for (char c : bytes) {
            display_.Feed(static_cast<unsigned char>(c));
            // greetingEnds_ counts every byte 16, greeting or not. Only the fourth one can trigger
            // the first scan, and only while no scan is outstanding.
            if (c == 16 && ++greetingEnds_ == 4 && shared_.options.greeting && !waiting_)
                Scan();
            // An answer that completes while no scan is outstanding is neither timed nor checked.
            if (tracker_.Feed(std::string_view(&c, 1)) > 0 && waiting_) {
                waiting_ = false;
                shared_.latencies.push_back(std::chrono::duration<double>(Clock::now() - sent_).count());
                // Check must run before ScanPaced, because Scan overwrites current_ with the next
                // code.
                Check();
                ScanPaced();
            }
        }
    }

    // Codes missing from the expected file are not checked. Only the lines both sides have are
    // compared, each padded (or cut) to 20 columns. The first differing line counts one mismatch
    // and ends the check, and only the first five mismatches are printed.
    void Check()
    {
        const auto it = shared_.expected.find(current_);
        if (it == shared_.expected.end())
            return;
        for (std::size_t l = 0; l < it->second.size() && static_cast<int>(l) < display_.lines(); ++l) {
            std::string want = it->second[l];
            want.resize(terminal::TerminalDisplay::kColumns, ' ');
            if (display_.Line(static_cast<int>(l) + 1) != want) {
                if (shared_.mismatches++ < 5)
                    std::fprintf(stderr, "terminal %d, codigo %s, linha %zu: recebido \"%s\", esperado \"%s\"\n", index_,
                                 current_.c_str(), l + 1, display_.Line(static_cast<int>(l) + 1).c_str(), want.c_str());
                return;
            }
        }
    }

    tcp::socket socket_;
    asio::steady_timer timer_;
    Shared& shared_;
    int index_;
    std::size_t next_;
    terminal::TerminalDisplay display_;
    terminal::AnswerTracker tracker_;
    std::array<char, 4096> buffer_{};
    std::string current_;
    std::string out_;
    Clock::time_point sent_;
    bool waiting_ = false;
    int greetingEnds_ = 0;
};

// Strips a trailing CR so that CRLF files work, and skips empty lines. A file that cannot be
// opened yields an empty list.
std::vector<std::string> ReadLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            lines.push_back(line);
    }
    return lines;
}

// An unknown argument returns false. An option with no value gets "", which atoi/atof turn into 0
// and the final check rejects for terminals, lines, seconds and queries. A zero or negative
// interval just disables pacing.
bool ParseOptions(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--host")
            o.host = value();
        else if (a == "--porta")
            o.port = value();
        else if (a == "--terminais")
            o.terminals = std::atoi(value().c_str());
        else if (a == "--codigos")
            o.codesFile = value();
        else if (a == "--esperado")
            o.expectedFile = value();
        else if (a == "--linhas")
            o.lines = std::atoi(value().c_str());
        else if (a == "--sem-enter")
            o.enter = false;
        else if (a == "--saudacao")
            o.greeting = true;
        else if (a == "--duracao")
            o.seconds = std::atof(value().c_str());
        else if (a == "--consultas")
            o.maxQueries = std::atol(value().c_str());
        else if (a == "--intervalo")
            o.intervalMs = std::atoi(value().c_str());
        else
            return false;
    }
    return !o.port.empty() && !o.codesFile.empty() && o.terminals > 0 && o.terminals <= 10000 &&
           (o.lines == 2 || o.lines == 4) && o.seconds > 0 && o.seconds <= 3600 && o.maxQueries > 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // Many terminals need many descriptors.
    rlimit files{};
    // Raises the soft descriptor limit to the hard one; a failure is ignored and the run goes on.
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    Shared shared;
    if (!ParseOptions(argc, argv, shared.options)) {
        std::fprintf(stderr,
                     "uso: %s --porta P --codigos ARQUIVO [--host H] [--terminais N] [--esperado ARQUIVO]\n"
                     "       [--linhas 2|4] [--sem-enter] [--saudacao] [--duracao SEGUNDOS] [--consultas N]\n"
                     "       [--intervalo MS]\n",
                     argv[0]);
        return 2;
    }
    shared.codes = ReadLines(shared.options.codesFile);
    if (shared.codes.empty()) {
        std::fprintf(stderr, "Nenhum codigo em %s\n", shared.options.codesFile.c_str());
        return 2;
    }
    if (!shared.options.expectedFile.empty()) {
        // "123;LINE ONE;LINE TWO" gives code "123" with two lines. A line without ';' gives a code
        // with no lines, so nothing is compared for it. A repeated code keeps its last line.
        for (const std::string& line : ReadLines(shared.options.expectedFile)) {
            std::vector<std::string> fields;
            std::size_t start = 0;
            for (;;) {
                const std::size_t sep = line.find(';', start);
                fields.push_back(line.substr(start, sep - start));
                if (sep == std::string::npos)
                    break;
                start = sep + 1;
            }
            const std::string code = fields.front();
            fields.erase(fields.begin());
            shared.expected[code] = fields;
        }
    }

    asio::io_context io;
    tcp::resolver resolver(io);
    asio::error_code ec;
    const auto endpoints = resolver.resolve(shared.options.host, shared.options.port, ec);
    if (ec) {
        std::fprintf(stderr, "Endereco invalido: %s\n", ec.message().c_str());
        return 2;
    }
    const auto start = Clock::now();
    // The deadline counts from before connecting, so connection time uses up run time.
    shared.deadline = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(shared.options.seconds));
    std::vector<std::shared_ptr<Terminal>> terminals;
    for (int i = 0; i < shared.options.terminals; ++i) {
        terminals.push_back(std::make_shared<Terminal>(io, shared, i));
        terminals.back()->Start(endpoints);
    }
    // A hard stop a little after the deadline, whatever the server does.
    asio::steady_timer hardStop(io, shared.deadline + std::chrono::seconds(5));
    // Stops the loop whatever is still pending, even if the ticker never fires.
    hardStop.async_wait([&](const asio::error_code&) {
        shared.stopping = true;
        io.stop();
    });
    // After this, each terminal is owned only by its pending handlers; one with nothing pending is
    // destroyed.
    terminals.clear();
    // The run ends when the count or the time is reached and every scan sent
    // has its answer, or two seconds after the deadline whatever is missing.
    asio::steady_timer ticker(io, std::chrono::milliseconds(20));
    // Checked every 20 ms by re-arming the same timer.
    std::function<void(const asio::error_code&)> watch = [&](const asio::error_code&) {
        const bool allAnswered = static_cast<long>(shared.latencies.size()) >= shared.queries;
        if ((shared.stopping && allAnswered) || Clock::now() >= shared.deadline + std::chrono::seconds(2)) {
            io.stop();
            return;
        }
        ticker.expires_after(std::chrono::milliseconds(20));
        ticker.async_wait(watch);
    };
    ticker.async_wait(watch);
    io.run();
    // Throughput time runs from the first scan, or from start if nothing was scanned.
    const double elapsed = std::chrono::duration<double>(Clock::now() - shared.firstScan.value_or(start)).count();

    std::vector<double> l = shared.latencies;
    std::sort(l.begin(), l.end());
    // The index is floor(p·n), clamped to the last entry: with 200 latencies, p99 is entry 198.
    // Results are in microseconds.
    auto pct = [&](double p) { return l.empty() ? 0.0 : l[std::min(l.size() - 1, static_cast<std::size_t>(p * l.size()))] * 1e6; };
    std::printf("terminais %d, respostas %zu em %.2f s: %.0f respostas/s\n", shared.options.terminals, l.size(), elapsed,
                static_cast<double>(l.size()) / elapsed);
    std::printf("ida e volta (us): mediana %.1f, p99 %.1f, maximo %.1f\n", pct(0.5), pct(0.99), l.empty() ? 0.0 : l.back() * 1e6);
    std::printf("divergencias %ld, falhas %ld\n", shared.mismatches, shared.failures);
    // Exit 0 only with no mismatch, no failure and at least one answer.
    return (shared.mismatches == 0 && shared.failures == 0 && !l.empty()) ? 0 : 1;
}
