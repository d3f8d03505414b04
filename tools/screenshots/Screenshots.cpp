// Takes the documentation's screenshots of the program's windows: starts
// the real windows and libraries on a sample shop in a temporary folder,
// scans a product from a terminal over TCP, and saves each window as a PNG.
// Run under a display (Xvfb: xvfb-run).
//
//   durorido-screenshots OUTPUT_FOLDER SAMPLE_PRODUCTS_FILE
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPixmap>
#include <QRadioButton>
#include <QTabWidget>
#include <arpa/inet.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "Settings.h"
#include "U_Configuracoes.h"
#include "U_DURorido.h"
#include "U_Teste.h"
#include "U_Operacao.h"

namespace {

std::string g_shop;
std::string ShopFolder() { return g_shop + "/"; }

void Pump(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

void Scan(unsigned short port, const std::string& code, const std::string& before = "", int stayMs = 1500)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        const std::string bytes = before + code + "\r";
        ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        std::this_thread::sleep_for(std::chrono::milliseconds(stayMs));
    }
    ::close(fd);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "uso: %s PASTA_DE_SAIDA ARQUIVO_DE_PRODUTOS\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const QString out = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    QDir().mkpath(out);

    char tmpl[] = "/tmp/durorido-shots.XXXXXX";
    g_shop = ::mkdtemp(tmpl);
    std::filesystem::copy_file(argv[2], g_shop + "/produtos.txt");
    const unsigned short port = 47251;
    {
        std::ofstream ini(g_shop + "/DURorido.ini", std::ios::binary);
        ini << "[SERVER]\r\nPorta=" << port << "\r\n\r\n[DISPLAY]\r\nM.Padrao=1\r\nDuasLinhas=0\r\nQuatroLinhas=1\r\n"
            << "MGreet1=  Passe o Produto\r\n\r\n[BANCO TXT]\r\nBDPath=" << g_shop << "/produtos.txt\r\n";
        std::ofstream layout(g_shop + "/ro_roz.ini", std::ios::binary);
        layout << "13'0'\r\n'\r\n'\r\n" << g_shop << "/produtos.txt\r\n";
    }
    std::filesystem::current_path(g_shop);
    AppFolderSource = &ShopFolder;

    auto* monitor = new TF_Monitor();
    auto* config = new TF_Configuracoes(monitor);
    monitor->SetConfiguracoes(config);
    auto* teste = new TF_Teste();
    monitor->M_RestaurarClick();
    monitor->CBLog->setChecked(true);
    // Two scans that find nothing (for the operations window), then a product.
    std::thread terminal([port] { Scan(port, "7891815908307", "7890000000001\r7890000000001\r7891234567895\r"); });
    Pump(2500);
    terminal.join();
    Pump(300);
    monitor->grab().save(out + QStringLiteral("/monitor.png"));
    std::printf("%s/monitor.png\n", qPrintable(out));

    // The configuration window's pages, the scale labels' one with a shop's
    // layout (weight, item codes of 5 digits).
    monitor->M_ConfigurarClick();
    Pump(200);
    config->CB_Balanca->setChecked(true);
    config->E_BalancaCodigoTamanho->setText(QStringLiteral("5"));
    config->R_BalancaPeso->setChecked(true);
    const char* pages[] = {"configuracoes-terminais.png", "configuracoes-arquivo.png", "configuracoes-sql.png",
                           "configuracoes-balanca.png"};
    for (int i = 0; i < 4; ++i) {
        config->PageControl1->setCurrentIndex(i);
        Pump(100);
        config->grab().save(out + QLatin1Char('/') + QLatin1String(pages[i]));
        std::printf("%s/%s\n", qPrintable(out), pages[i]);
    }

    // The operations window: a terminal that stays connected, then today's
    // barcodes that found nothing.
    std::thread staying([port] { Scan(port, "7891815908307", "", 4000); });
    Pump(2500);
    monitor->M_OperacaoClick();
    Pump(200);
    monitor->operacaoWindow()->grab().save(out + QStringLiteral("/operacao-terminais.png"));
    std::printf("%s/operacao-terminais.png\n", qPrintable(out));
    monitor->operacaoWindow()->PageControl->setCurrentIndex(1);
    Pump(100);
    monitor->operacaoWindow()->grab().save(out + QStringLiteral("/operacao-nao-cadastrados.png"));
    std::printf("%s/operacao-nao-cadastrados.png\n", qPrintable(out));
    monitor->operacaoWindow()->hide();
    staying.join();

    // The test window after a lookup.
    config->BB_TesteClick();
    teste->EdtCodBarra->setText(QStringLiteral("7891815908307"));
    teste->B_TesteClick();
    Pump(200);
    teste->grab().save(out + QStringLiteral("/teste.png"));
    std::printf("%s/teste.png\n", qPrintable(out));
    std::filesystem::remove_all(g_shop);
    std::fflush(nullptr);
    std::_Exit(0);
}
