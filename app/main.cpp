// DURorido: the price-check terminal server. Starts hidden in the
// notification area.
#include <QApplication>
#include <QSocketNotifier>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "Platform.h"
#include "Settings.h"
#include "U_Configuracoes.h"
#include "U_DURorido.h"
#include "U_Teste.h"

namespace {

std::string g_dataFolder;
std::string DataFolder()
{
    return g_dataFolder;
}

// A stop asked by the service manager (SIGTERM) or at the console (SIGINT):
// the handler only writes to two pipes, one read by the GUI thread (the exit
// command), one by a watchdog that ends the process if the GUI thread is
// held up (a database that does not answer) for longer than a stop may take.
int g_exitPipe[2] = {-1, -1};
int g_watchdogPipe[2] = {-1, -1};

void OnStopSignal(int)
{
    const int saved = errno;  // the interrupted code may be about to read it
    const char byte = 1;
    [[maybe_unused]] ssize_t ignored = ::write(g_exitPipe[1], &byte, 1);
    ignored = ::write(g_watchdogPipe[1], &byte, 1);
    errno = saved;
}

void Watchdog()
{
    char byte;
    while (::read(g_watchdogPipe[0], &byte, 1) < 0 && errno == EINTR) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(4500));
    // The clean exit did not finish: every file the program writes is
    // replaced whole or appended line by line, so ending here loses nothing.
    std::fflush(nullptr);
    std::_Exit(0);
}

void HandleStopSignals()
{
    // The write end never blocks the handler; the GUI's read end neither.
    if (::pipe2(g_exitPipe, O_CLOEXEC | O_NONBLOCK) != 0 || ::pipe2(g_watchdogPipe, O_CLOEXEC) != 0)
        return;
    ::fcntl(g_watchdogPipe[1], F_SETFL, O_NONBLOCK);
    struct sigaction action{};
    action.sa_handler = &OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    std::thread(&Watchdog).detach();
}

// "--pasta DIR": the program's folder (settings, lookup settings, log,
// default product file) is DIR instead of the executable's, as an installed
// program needs. False, with the reason on standard error, when DIR is no
// folder.
bool UseDataFolder(int argc, char** argv)
{
    std::string folder;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--pasta" && i + 1 < argc)
            folder = argv[++i];
        else if (arg.rfind("--pasta=", 0) == 0)
            folder = arg.substr(8);
    }
    if (folder.empty())
        return true;
    char resolved[PATH_MAX];
    struct stat st{};
    if (!::realpath(folder.c_str(), resolved) || ::stat(resolved, &st) != 0 || !S_ISDIR(st.st_mode) ||
        ::chdir(resolved) != 0) {
        std::fprintf(stderr, "DURorido: pasta de dados inacessível: %s: %s\n", folder.c_str(), std::strerror(errno));
        return false;
    }
    g_dataFolder = std::string(resolved) + (std::string(resolved) == "/" ? "" : "/");
    AppFolderSource = &DataFolder;
    // Shared by the service and the staff who run the tray: the folder's
    // group may read and write what the program creates there.
    SettingsFileMode = 0660;
    ::umask(007);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (!UseDataFolder(argc, argv))
        return 2;
    HandleStopSignals();
    // A file-size limit must fail the write that reaches it (the old file
    // then stays and the failure is reported), not kill the server.
    std::signal(SIGXFSZ, SIG_IGN);
    // Every terminal is an open file: the usual soft limit of 1,024 would
    // run out before the connection cap, and then the product file could no
    // longer be opened. The hard limit is what the system allows.
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max == RLIM_INFINITY ? 1048576 : files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    QApplication app(argc, argv);
    // A tray program: closing a window does not end it; the exit command does.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setApplicationName(QStringLiteral("DURorido"));
    // The boxes' buttons in the staff's language.
    platform::InstallPortugueseTranslation();

    auto* monitor = new TF_Monitor();
    auto* config = new TF_Configuracoes(monitor);
    monitor->SetConfiguracoes(config);
    auto* teste = new TF_Teste();
    QSocketNotifier stop(g_exitPipe[0], QSocketNotifier::Read);
    QObject::connect(&stop, &QSocketNotifier::activated, monitor, [monitor] {
        char byte;
        [[maybe_unused]] const ssize_t n = ::read(g_exitPipe[0], &byte, 1);
        monitor->M_SairClick();
    });
    const int code = QApplication::exec();
    // Destroyed in the reverse order of creation; the configuration window's
    // destruction ends the process with exit code 0.
    delete teste;
    delete config;
    delete monitor;
    return code;
}
