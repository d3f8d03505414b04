// DURorido: the price-check terminal server. Starts hidden in the
// notification area.
#include <QApplication>
#include <QMessageBox>
#include <exception>

#include "U_Configuracoes.h"
#include "U_DURorido.h"
#include "U_Teste.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // A tray program: closing a window does not end it; the exit command does.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setApplicationName(QStringLiteral("DURorido"));

    TF_Monitor* monitor = nullptr;
    TF_Configuracoes* config = nullptr;
    TF_Teste* teste = nullptr;
    try {
        monitor = new TF_Monitor();
        config = new TF_Configuracoes(monitor);
        monitor->SetConfiguracoes(config);
        teste = new TF_Teste();
    } catch (const std::exception& e) {
        // An error while a window is created: the toolkit's report.
        QMessageBox::critical(nullptr, QStringLiteral("DURorido"), QString::fromLocal8Bit(e.what()));
        return 1;
    }
    const int code = QApplication::exec();
    // Destroyed in the reverse order of creation; the configuration window's
    // destruction ends the process with exit code 0.
    delete teste;
    delete config;
    delete monitor;
    return code;
}
