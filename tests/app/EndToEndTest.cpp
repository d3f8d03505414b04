// The real program with the real libraries: started offscreen in a
// temporary shop folder on a free port, with terminals over TCP.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <algorithm>
#include <fcntl.h>
#include <sstream>
#include <libpq-fe.h>
#include <sys/resource.h>
#include <filesystem>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Settings.h"
#include "DbParams.h"
#include "LoopbackClient.h"
#include "TestEnv.h"
#include "TempDir.h"

using namespace std::chrono_literals;
using testsupport::TempDir;
using testsupport::WriteBytes;

using testsupport::FreePort;

namespace {


// A terminal of the shop, connecting while the program may still be starting.
class Terminal : public testsupport::LoopbackClient {
public:
    explicit Terminal(uint16_t port) : LoopbackClient(port, 100) {}
    void Scan(const std::string& bytes) { Send(bytes); }
    // Five seconds by default covers a program that is still starting up.
    std::string Receive(std::size_t n, std::chrono::milliseconds timeout = 5s) { return LoopbackClient::Receive(n, timeout); }
};

// Pads with blanks or cuts to width: "Leite Integral Itambe 1L", 24 bytes, is compared as "Leite
// Integral Itamb".
std::string Fit(std::string s, std::size_t width)
{
    s.resize(width, ' ');
    return s;
}

std::string TwoLineAnswer(const std::string& line1, const std::string& line2)
{
    // Two leading bytes, twenty, one between and twenty more: 43 bytes, the size every answer
    // below is read with.
    return "\x07\x11" + Fit(line1, 20) + "\x12" + Fit(line2, 20);
}

// The configuration window's creation applies the standard greeting, with
// its two leading blanks: 17 bytes centred in 20.
const std::string kGreeting = "\x0e" + std::string("   Passe o Produto  ") + "\x10" + "\x0f" + std::string(20, ' ') +
                              "\x10" + "\x15" + std::string(20, ' ') + "\x10" + "\x16" + std::string(20, ' ') + "\x10";

// Each test gets a temporary shop folder with the program, a two-product file and settings on a
// free port; the program is started without waiting for it, and is killed and reaped after the
// test.
class Program : public ::testing::Test {
protected:
    void SetUp() override
    {
        port = FreePort();
        std::filesystem::copy_file(DURORIDO_BINARY, shop.file("DURorido"));
        std::filesystem::permissions(shop.file("DURorido"), std::filesystem::perms::owner_all);
        // The names hold UTF-8 accented letters; the expected answers below show them without
        // accents.
        WriteBytes(shop.file("produtos.txt"),
                   "7891000100103;Leite Integral Itamb\xC3\xA9 1L;R$ 4,99;Oferta;Leve 2\r\n"
                   "0012345678905;Caf\xC3\xA9 Pil\xC3\xA3o Tradicional 500g;R$ 18,90;;\r\n");
        WriteBytes(shop.file("ro_roz.ini"), "13'0'\r\n'\r\n'\r\n" + shop.file("produtos.txt") + "\r\n");
        WriteBytes(shop.file("DURorido.ini"),
                   "[SERVER]\r\nPorta=" + std::to_string(port) +
                       "\r\n\r\n[DISPLAY]\r\nM.Padrao=1\r\nDuasLinhas=1\r\nQuatroLinhas=0\r\nMGreet1=  Passe o Produto\r\n"
                       "\r\n[BANCO TXT]\r\nBDPath=" + shop.file("produtos.txt") + "\r\n");
        pid = ::fork();
        // The child moves into the shop folder, runs offscreen and replaces itself with the
        // program; it uses _exit, not exit, so no handler of the test process runs in the child.
        if (pid == 0) {
            if (::chdir(shop.path().c_str()) != 0)
                _exit(127);
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            ::execl("./DURorido", "DURorido", static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    // SIGKILL, then waitpid reaps the child so that no zombie is left.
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
    // The greeting comes first, on connecting, before any scan.
    EXPECT_EQ(a.Receive(kGreeting.size()), kGreeting);
    a.Scan("7891000100103\r");
    EXPECT_EQ(a.Receive(43), TwoLineAnswer("Leite Integral Itambe 1L", "R$ 4,99"));
    a.Scan("012345678905\r");  // UPC-A of the second product
    EXPECT_EQ(a.Receive(43), TwoLineAnswer("Cafe Pilao Tradicional", "R$ 18,90"));
    a.Scan("000\r");
    // An unknown code gets the fixed not-registered answer in the same 43-byte layout.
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
    // Loose bounds around the one-second time-out, to allow for a loaded machine.
    EXPECT_GE(waited, 600ms);
    EXPECT_LE(waited, 2500ms);
    // An empty string after 300 ms means nothing arrived.
    EXPECT_EQ(a.Receive(1, 300ms), "") << "the other terminal gets nothing";
}

// The program where things go wrong: each test starts it itself, offscreen
// as a service would run it, its standard error kept in a file.
class ProgramInTrouble : public ::testing::Test {
protected:
    // No settings are written here: each test writes its own, or in one case something unreadable
    // in their place.
    void SetUp() override
    {
        std::filesystem::copy_file(DURORIDO_BINARY, shop.file("DURorido"));
        std::filesystem::permissions(shop.file("DURorido"), std::filesystem::perms::owner_all);
        WriteBytes(shop.file("produtos.txt"), "7891000100103;Leite Integral 1L;R$ 4,99\r\n");
        WriteBytes(shop.file("ro_roz.ini"), "13'0'\r\n'\r\n'\r\n" + shop.file("produtos.txt") + "\r\n");
    }
    void TearDown() override
    {
        for (pid_t p : pids) {
            ::kill(p, SIGKILL);
            ::waitpid(p, nullptr, 0);
        }
    }
    // The same settings as Program's, but with the given port and product file and no QuatroLinhas
    // line.
    void WriteSettings(uint16_t port, const std::string& productFile)
    {
        WriteBytes(shop.file("DURorido.ini"), "[SERVER]\r\nPorta=" + std::to_string(port) +
                                                  "\r\n\r\n[DISPLAY]\r\nM.Padrao=1\r\nDuasLinhas=1\r\n"
                                                  "MGreet1=  Passe o Produto\r\n\r\n[BANCO TXT]\r\nBDPath=" +
                                                  productFile + "\r\n");
    }
    pid_t Launch(const std::string& stderrName, rlim_t fileSizeLimit = RLIM_INFINITY)
    {
        const std::string errPath = shop.file(stderrName);
        const pid_t p = ::fork();
        if (p == 0) {
            // In the child, standard error goes to the named file before changing into the shop
            // folder.
            const int fd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || ::dup2(fd, 2) < 0 || ::chdir(shop.path().c_str()) != 0)
                _exit(127);
            rlimit limit{};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            // The soft limit cannot exceed the hard one, so the requested size is clamped;
            // RLIM_INFINITY leaves it at the hard limit.
            limit.rlim_cur = std::min(fileSizeLimit, limit.rlim_max);
            ::setrlimit(RLIMIT_FSIZE, &limit);
            // The usual soft limit of a login session.
            ::getrlimit(RLIMIT_NOFILE, &limit);
            // Starting from 1024 lets OpenFilesLimitIsRaisedAtStart see whether the program itself
            // raises it.
            limit.rlim_cur = std::min<rlim_t>(1024, limit.rlim_max);
            ::setrlimit(RLIMIT_NOFILE, &limit);
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            ::execl("./DURorido", "DURorido", static_cast<char*>(nullptr));
            _exit(127);
        }
        // Recorded so that TearDown kills any child still running.
        pids.push_back(p);
        return p;
    }
    // The exit status once the process has ended, or -1 if it still runs
    // after the timeout.
    int WaitExit(pid_t p, std::chrono::milliseconds timeout)
    {
        // A non-blocking waitpid is polled every 50 ms until the deadline.
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (::waitpid(p, &status, WNOHANG) == p) {
                // Once reaped, the pid is dropped, so TearDown never signals a number that may
                // since have been reused.
                std::erase(pids, p);
                // Death by signal reads as 128 plus the signal number, as shells report it:
                // SIGKILL gives 137.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(50ms);
        }
        return -1;
    }
    // Waits until the file holds text.
    bool WaitForText(const std::string& name, const std::string& text, std::chrono::milliseconds timeout = 10s)
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            // Polled every 50 ms, with the whole file read again each time.
            if (testsupport::ReadBytes(shop.file(name)).find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    TempDir shop;
    std::vector<pid_t> pids;
};

TEST_F(ProgramInTrouble, BusyPortIsReportedAndServedOnceFreed)
{
    const uint16_t port = FreePort();
    // Another program on the port; not inherited by the one started.
    const int blocker = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    // Bound on all addresses and listening, so the program's own bind on this port fails as in
    // use.
    ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(blocker, 1), 0);
    WriteSettings(port, shop.file("produtos.txt"));
    Launch("stderr.txt");
    // The exact log text the program writes when the port is taken.
    const std::string busy = "Não foi possível abrir a porta " + std::to_string(port) +
                             ": a porta já está em uso por outro programa";
    EXPECT_TRUE(WaitForText("tq_sgbd_log", busy)) << testsupport::ReadBytes(shop.file("tq_sgbd_log"));
    ::close(blocker);

    // Tried again every 10 seconds: a terminal is served soon after.
    std::string greeting;
    // 25 seconds cover the 10-second retry period with room to spare.
    const auto end = std::chrono::steady_clock::now() + 25s;
    while (greeting.empty() && std::chrono::steady_clock::now() < end) {
        // A fresh connection is made on each try; until the program listens again it fails, and
        // the loop pauses 200 ms.
        Terminal t(port);
        if (t.connected())
            greeting = t.Receive(kGreeting.size());
        else
            std::this_thread::sleep_for(200ms);
    }
    EXPECT_EQ(greeting, kGreeting);
    // The recovery is logged as well.
    EXPECT_TRUE(WaitForText("tq_sgbd_log", "Servindo os terminais na porta " + std::to_string(port)));
}

// Every terminal is an open file: the program raises its soft limit to the
// hard one, so that 1,024 is not reached before the connection cap.
TEST_F(ProgramInTrouble, OpenFilesLimitIsRaisedAtStart)
{
    const uint16_t port = FreePort();
    WriteSettings(port, shop.file("produtos.txt"));
    const pid_t p = Launch("stderr.txt");
    Terminal t(port);
    ASSERT_TRUE(t.connected());
    rlimit mine{};
    ::getrlimit(RLIMIT_NOFILE, &mine);
    // The started process's limits, as the kernel shows them.
    const std::string limits = testsupport::ReadBytes("/proc/" + std::to_string(p) + "/limits");
    const std::size_t at = limits.find("Max open files");
    ASSERT_NE(at, std::string::npos);
    // The line reads as the limit name, then the soft value and the hard value.
    std::istringstream line(limits.substr(at + std::strlen("Max open files")));
    std::string soft, hard;
    line >> soft >> hard;
    EXPECT_EQ(soft, hard);
    // An exact number is checked only when the hard limit is finite and above 1024; otherwise soft
    // equal to hard is enough.
    if (mine.rlim_max > 1024 && mine.rlim_max != RLIM_INFINITY) {
        EXPECT_EQ(soft, std::to_string(mine.rlim_max));
    }
}

TEST_F(ProgramInTrouble, StartUpErrorEndsTheProcessAndSaysWhy)
{
    // A settings file that exists but cannot be read.
    std::filesystem::create_directory(shop.file("DURorido.ini"));
    const pid_t p = Launch("stderr.txt");
    // Exit code 1, rather than -1 (still running after 10 s) or a signal code.
    EXPECT_EQ(WaitExit(p, 10s), 1) << "ended with a failure code, not left running";
    EXPECT_NE(testsupport::ReadBytes(shop.file("stderr.txt")).find("Erro ao iniciar"), std::string::npos);
    EXPECT_NE(testsupport::ReadBytes(shop.file("tq_sgbd_log")).find("Erro ao iniciar: " + shop.file("DURorido.ini")),
              std::string::npos);
}

TEST_F(ProgramInTrouble, SecondInstanceWithoutDisplayExitsAndMissingFileIsLogged)
{
    const uint16_t port = FreePort();
    // The product file does not exist: the program still starts, serves and logs the missing file.
    WriteSettings(port, shop.file("sumiu.txt"));
    Launch("first.txt");
    Terminal first(port);
    ASSERT_TRUE(first.connected());
    EXPECT_TRUE(WaitForText("tq_sgbd_log", "Arquivo de produtos não encontrado: " + shop.file("sumiu.txt")));

    const pid_t second = Launch("second.txt");
    // The second instance sees the first and leaves with code 0, with its reason written to its
    // standard error.
    EXPECT_EQ(WaitExit(second, 10s), 0) << "no box waits for a click nobody can give";
    EXPECT_NE(testsupport::ReadBytes(shop.file("second.txt")).find("Só é permitida uma instância do DURorido.exe"),
              std::string::npos);
    EXPECT_EQ(first.Receive(kGreeting.size()), kGreeting) << "the first one goes on serving";
}

// The service manager's stop (SIGTERM) is the exit command: the process
// ends cleanly and soon, its files as they were. In SQL mode when the
// throwaway PostgreSQL runs, so that the database is let go too.
TEST_F(ProgramInTrouble, StopSignalEndsTheProgramCleanly)
{
    const uint16_t port = FreePort();
    // Without a test PostgreSQL, the stop runs in TXT mode alone.
    const std::string pgPort = testsupport::Env("DURORIDO_TEST_PG_PORT");
    std::string sql;
    if (!pgPort.empty()) {
        const std::string info = testsupport::PgConnInfo();
        PGconn* c = PQconnectdb(info.c_str());
        ASSERT_EQ(PQstatus(c), CONNECTION_OK);
        // The table is made afresh on each run, so an earlier run leaves nothing behind.
        PQclear(PQexec(c, "DROP TABLE IF EXISTS parada; CREATE TABLE parada (c text, d text, p numeric); "
                          "INSERT INTO parada VALUES ('7891000100103', 'Leite Integral 1L', 4.99)"));
        PQfinish(c);
        // User name and password go into the settings through ScrambleText with their keys, not as
        // plain text.
        sql = "\r\n[BANCO SQL]\r\nHabilitado=1\r\nTipo Conexao=0\r\nUsuario=" + ScrambleText(UserNameKey(), "durorido") +
              "\r\nSenha=" + ScrambleText(PasswordKey(), testsupport::Env("DURORIDO_TEST_PG_PASSWORD")) +
              "\r\nBase Dados=loja\r\nPorta Servidor=" + pgPort +
              "\r\nIP Sertvidor=127.0.0.1\r\nTabela=parada\r\nTimer Expor.=10\r\nC. CodBarras=c\r\nC. Descricao=d\r\nC. Preco=p\r\n";
    }
    WriteBytes(shop.file("DURorido.ini"), "[SERVER]\r\nPorta=" + std::to_string(port) +
                                              "\r\n\r\n[DISPLAY]\r\nM.Padrao=1\r\nDuasLinhas=1\r\nMGreet1=  Passe o Produto\r\n\r\n"
                                              "[BANCO TXT]\r\nBDPath=" + shop.file("produtos.txt") + "\r\n" + sql);
    const pid_t p = Launch("stderr.txt");
    {
        // The terminal closes at the end of this block, before the stop.
        Terminal t(port);
        ASSERT_TRUE(t.connected());
        EXPECT_EQ(t.Receive(kGreeting.size()), kGreeting);
    }
    // Both files are read before the signal, to show that the stop changes neither.
    const std::string products = testsupport::ReadBytes(shop.file("produtos.txt"));
    const std::string log = testsupport::ReadBytes(shop.file("tq_sgbd_log"));
    const auto t0 = std::chrono::steady_clock::now();
    ::kill(p, SIGTERM);
    // Code 0 means the stop is an orderly exit, not a death by SIGTERM, which would read 143.
    EXPECT_EQ(WaitExit(p, 5s), 0) << "ended with code 0 within 5 seconds";
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
    EXPECT_EQ(testsupport::ReadBytes(shop.file("produtos.txt")), products);
    EXPECT_EQ(testsupport::ReadBytes(shop.file("tq_sgbd_log")), log) << "the log is whole";
    // Counts names starting with ".produtos.txt" (rfind at 0 is a starts-with test); any such file
    // fails the test.
    std::size_t leftovers = 0;
    for (const auto& e : std::filesystem::directory_iterator(shop.path()))
        leftovers += e.path().filename().string().rfind(".produtos.txt", 0) == 0;
    EXPECT_EQ(leftovers, 0u);
}

// A file-size limit reached by the start-up export: the write fails, the
// old file stays, the failure is said, and the server goes on serving.
TEST_F(ProgramInTrouble, FileSizeLimitDuringAnExportIsAFailureNotADeath)
{
    // Without PostgreSQL the test is skipped, unless DURORIDO_REQUIRE_DATABASES turns that into a
    // failure.
    if (testsupport::Env("DURORIDO_TEST_PG_PORT").empty()) {
        if (!testsupport::Env("DURORIDO_REQUIRE_DATABASES").empty())
            FAIL() << "PostgreSQL is not running";
        GTEST_SKIP() << "PostgreSQL is not running: run through scripts/test.sh";
    }
    const std::string pgPort = testsupport::Env("DURORIDO_TEST_PG_PORT");
    const std::string info = testsupport::PgConnInfo();
    PGconn* c = PQconnectdb(info.c_str());
    ASSERT_EQ(PQstatus(c), CONNECTION_OK);
    // 20000 rows, some hundreds of kilobytes once written, well past the 64 KiB limit set below.
    PQclear(PQexec(c, "DROP TABLE IF EXISTS limite; CREATE TABLE limite AS SELECT g::text AS c, "
                      "'Produto numero ' || g AS d, g::numeric / 100 AS p FROM generate_series(1, 20000) g"));
    PQfinish(c);

    const uint16_t port = FreePort();
    const std::string old = "7891000100103;Leite Integral 1L;R$ 4,99\r\n";
    WriteBytes(shop.file("DURorido.ini"),
               "[SERVER]\r\nPorta=" + std::to_string(port) +
                   "\r\n\r\n[DISPLAY]\r\nM.Padrao=1\r\nDuasLinhas=1\r\nMGreet1=  Passe o Produto\r\n\r\n"
                   "[BANCO TXT]\r\nBDPath=" + shop.file("produtos.txt") +
                   "\r\n\r\n[BANCO SQL]\r\nHabilitado=1\r\nTipo Conexao=0\r\nUsuario=" +
                   ScrambleText(UserNameKey(), "durorido") + "\r\nSenha=" +
                   ScrambleText(PasswordKey(), testsupport::Env("DURORIDO_TEST_PG_PASSWORD")) +
                   "\r\nBase Dados=loja\r\nPorta Servidor=" + pgPort +
                   "\r\nIP Sertvidor=127.0.0.1\r\nTabela=limite\r\nC. CodBarras=c\r\nC. Descricao=d\r\nC. Preco=p\r\n");
    // Past the file-size limit, a write fails with EFBIG ("File too large") only while SIGXFSZ is
    // ignored or caught; otherwise the process is killed. The log text and the still-open port
    // below show that the program survived.
    Launch("stderr.txt", 64 * 1024);
    EXPECT_TRUE(WaitForText("tq_sgbd_log", "Exportação do banco de dados falhou: Erro ao gravar o arquivo: File too large"))
        << testsupport::ReadBytes(shop.file("tq_sgbd_log"));
    Terminal t(port);
    ASSERT_TRUE(t.connected()) << "still serving";
    EXPECT_EQ(t.Receive(kGreeting.size()), kGreeting);
    t.Scan("7891000100103\r");
    EXPECT_EQ(t.Receive(43), TwoLineAnswer("Leite Integral 1L", "R$ 4,99"));
    // The failed export left the earlier product file as it was.
    EXPECT_EQ(testsupport::ReadBytes(shop.file("produtos.txt")), old);
}

}  // namespace
