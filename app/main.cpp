// DURorido: the price-check terminal server. Starts hidden in the
// notification area.
#include <QApplication>
#include <csignal>

#include "Platform.h"
#include "U_Configuracoes.h"
#include "U_DURorido.h"
#include "U_Teste.h"

int main(int argc, char** argv)
{
    // A file-size limit must fail the write that reaches it (the old file
    // then stays and the failure is reported), not kill the server.
    std::signal(SIGXFSZ, SIG_IGN);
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
    const int code = QApplication::exec();
    // Destroyed in the reverse order of creation; the configuration window's
    // destruction ends the process with exit code 0.
    delete teste;
    delete config;
    delete monitor;
    return code;
}
