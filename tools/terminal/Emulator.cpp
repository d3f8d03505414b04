// Terminal emulator: connects to a DURorido server like a price-check
// terminal, shows its 20-column display after every change, and sends each
// line typed (a scanned barcode) followed by byte 13, as a scanner does.
//
//   durorido-terminal HOST PORT [--linhas 2|4]
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netdb.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "TerminalDisplay.h"

namespace {

// Tries each address getaddrinfo returns, in order, and keeps the first socket that connects. It
// returns -1 after printing the reason when the name does not resolve or no address connects;
// errno then comes from the last failed socket or connect call.
int Connect(const char* host, const char* port)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(host, port, &hints, &found);
    if (rc != 0) {
        std::fprintf(stderr, "Endereco invalido %s:%s: %s\n", host, port, ::gai_strerror(rc));
        return -1;
    }
    int fd = -1;
    for (addrinfo* a = found; a; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0)
            continue;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0)
            break;
        ::close(fd);
        fd = -1;
    }
    ::freeaddrinfo(found);
    if (fd < 0)
        std::fprintf(stderr, "Nao foi possivel conectar a %s:%s: %s\n", host, port, std::strerror(errno));
    return fd;
}

// Redraws the whole display inside a border of kColumns dashes. On a terminal it first homes the
// cursor and clears the screen; piped output just gets each frame appended.
void Draw(const terminal::TerminalDisplay& display, bool tty)
{
    std::string out = tty ? "\033[H\033[2J" : "";
    out += "+" + std::string(terminal::TerminalDisplay::kColumns, '-') + "+\n";
    for (int l = 1; l <= display.lines(); ++l) {
        std::string line = display.Line(l);
        for (char& c : line) {
            // Control bytes never reach the cells, because TerminalDisplay only stores bytes of 32
            // and up, so only high bytes need replacing.
            if (static_cast<unsigned char>(c) > 126)
                c = '?';  // one column per byte, as the terminal shows it
        }
        out += "|" + line + "|\n";
    }
    out += "+" + std::string(terminal::TerminalDisplay::kColumns, '-') + "+\n";
    std::fputs(out.c_str(), stdout);
    std::fflush(stdout);
}

// Loops until every byte is out and retries on EINTR. MSG_NOSIGNAL turns a closed peer into an
// error return instead of SIGPIPE. Any other error returns false.
bool SendAll(int fd, const std::string& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    int lines = 2;
    const char* host = nullptr;
    const char* port = nullptr;
    // The first two bare arguments become host and port. A third one clears host so that the usage
    // message is printed. A trailing "--linhas" with no value is taken as a bare argument.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--linhas" && i + 1 < argc) {
            lines = std::atoi(argv[++i]);
        } else if (!host) {
            host = argv[i];
        } else if (!port) {
            port = argv[i];
        } else {
            host = nullptr;
            break;
        }
    }
    // atoi gives 0 for a non-number, which this check rejects.
    if (!host || !port || (lines != 2 && lines != 4)) {
        std::fprintf(stderr, "uso: %s HOST PORTA [--linhas 2|4]\n", argv[0]);
        return 2;
    }
    const int fd = Connect(host, port);
    if (fd < 0)
        return 1;

    const bool tty = ::isatty(STDOUT_FILENO);
    terminal::TerminalDisplay display(lines);
    Draw(display, tty);
    std::string typed;
    bool stdinOpen = true;
    for (;;) {
        // After stdin ends, only the socket entry is polled, and stdin asks for no events.
        pollfd fds[2] = {{fd, POLLIN, 0}, {STDIN_FILENO, static_cast<short>(stdinOpen ? POLLIN : 0), 0}};
        // Once the input has ended, wait for the last answers, then leave.
        const int ready = ::poll(fds, stdinOpen ? 2 : 1, stdinOpen ? -1 : 2000);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // A timeout can only happen after stdin has ended, since the wait is unbounded before
        // that: two seconds without server bytes end the program.
        if (ready == 0)
            break;
        // Hangup and error also go to recv, which then returns 0 or -1 and ends the loop.
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buffer[1024];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                std::puts("Conexao encerrada pelo servidor.");
                break;
            }
            display.Feed(std::string_view(buffer, static_cast<std::size_t>(n)));
            // changed() covers the whole chunk, so there is at most one redraw per recv.
            if (display.changed())
                Draw(display, tty);
        }
        if (stdinOpen && (fds[1].revents & (POLLIN | POLLHUP))) {
            char buffer[1024];
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n <= 0) {
                stdinOpen = false;
                continue;
            }
            // typed keeps partial lines across reads. Each complete line loses a trailing CR and
            // is sent with a single byte 13, so "789\r\n" goes out as "789\r".
            typed.append(buffer, static_cast<std::size_t>(n));
            std::size_t nl;
            while ((nl = typed.find('\n')) != std::string::npos) {
                std::string code = typed.substr(0, nl);
                if (!code.empty() && code.back() == '\r')
                    code.pop_back();
                typed.erase(0, nl + 1);
                // The break only leaves the inner loop; lines not yet sent stay in typed.
                if (!SendAll(fd, code + '\r'))
                    break;
            }
        }
    }
    ::close(fd);
    return 0;
}
