// The configuration and test windows with the real libraries and the
// throwaway PostgreSQL that scripts/test.sh starts: connect, list and map the
// columns, export by button, look products up by hand and from a terminal
// over TCP, and see the balloon of an export repeated by the library.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <arpa/inet.h>
#include <atomic>
#include <cstdlib>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "DbParams.h"
#include "FakePlatform.h"
#include "TestEnv.h"
#include "Platform.h"
#include "Ro_roz.h"
#include "Settings.h"
#include "Sq_access.h"
#include "TempDir.h"
#include "U_Configuracoes.h"
#include "U_DURorido.h"
#include "U_Teste.h"

using testsupport::ReadBytes;
using testsupport::TempDir;
using testsupport::WriteBytes;

using testsupport::FreePort;
using testsupport::Env;

namespace {


// The hooks below are set to plain functions, so their answers live in globals that each test sets
// before it builds the windows.
std::string g_folder;
std::string TestFolder() { return g_folder; }
// Lets the code under test ask the process to exit without the test run ending.
void IgnoreExit(int) {}
QString g_save;
// Answers every save dialog with g_save, whatever the caption or filter.
QString AnswerSave(QWidget*, const QString&, const QString&) { return g_save; }


// Runs posted events and the event loop in 20 ms slices until done() holds or ms milliseconds
// pass; it returns quietly on timeout, so callers check the outcome themselves.
template <typename Done>
void PumpUntil(Done done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

// A terminal on its own thread: waits for the greeting, scans, keeps what
// the answer was.
std::string ScanFromTerminal(uint16_t port, const std::string& code, std::atomic<bool>& done)
{
    std::string received;
    // If the connection fails, nothing is received and the function returns an empty answer.
    const int fd = testsupport::ConnectLoopback(port);
    if (fd >= 0) {
        // The code is sent, once and ending in a carriage return, only after at least 88 greeting
        // bytes have arrived.
        const std::size_t greeting = 4 * 22;
        bool scanned = false;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(8);
        // Reading stops after 88 + 43 bytes, after 8 seconds, or when the server closes the
        // connection or recv fails.
        while (received.size() < greeting + 43 && std::chrono::steady_clock::now() < end) {
            if (!scanned && received.size() >= greeting) {
                const std::string bytes = code + "\r";
                ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
                scanned = true;
            }
            pollfd p{fd, POLLIN, 0};
            // The 200 ms poll lets the loop recheck the deadline and the send condition even when
            // nothing arrives.
            if (::poll(&p, 1, 200) <= 0)
                continue;
            char buffer[256];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            received.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(fd);
    }
    // done is set on every path, including a failed connect, so the main thread's PumpUntil ends.
    done = true;
    // Drops the greeting; 88 bytes or fewer give an empty string, which fails the comparison
    // below.
    return received.size() > 88 ? received.substr(88) : std::string();
}

TEST(ConfigEndToEnd, PostgresToTerminal)
{
    // Without a PostgreSQL port the test is skipped, unless DURORIDO_REQUIRE_DATABASES is set, in
    // which case it fails.
    if (Env("DURORIDO_TEST_PG_PORT").empty()) {
        if (!Env("DURORIDO_REQUIRE_DATABASES").empty())
            FAIL() << "PostgreSQL is not running";
        GTEST_SKIP() << "PostgreSQL is not running: run through scripts/test.sh";
    }
    const std::string info = testsupport::PgConnInfo();
    PGconn* c = PQconnectdb(info.c_str());
    ASSERT_EQ(PQstatus(c), CONNECTION_OK);
    // Four columns, the last one never mapped, so the listing below shows every column and not
    // just the mapped ones; the descriptions carry UTF-8 accents.
    PQclear(PQexec(c, "DROP TABLE IF EXISTS vitrine; CREATE TABLE vitrine (codigo text, descricao text, "
                      "preco numeric(10,2), extra text); INSERT INTO vitrine VALUES "
                      "('7891000100103', 'Leite Integral Itamb\xC3\xA9 1L', 4.99, 'x'), "
                      "('0012345678905', 'Caf\xC3\xA9 Pil\xC3\xA3o 500g', 1234.5, 'y')"));
    PQfinish(c);

    testsupport::FakePlatform fakePlatform;
    TempDir dir;
    testsupport::CurrentDirGuard cwd(dir.path());
    g_folder = dir.folder();
    // The folder, exit and save-dialog hooks must be in place before the windows are built.
    AppFolderSource = &TestFolder;
    platform::ExitProcess = &IgnoreExit;
    platform::ChooseSaveFile = &AnswerSave;
    const uint16_t port = FreePort();
    // The server listens on a port just found free, so runs in parallel do not collide.
    WriteBytes(dir.file("DURorido.ini"), "[SERVER]\r\nPorta=" + std::to_string(port) +
                                             "\r\n[DISPLAY]\r\nM.Padrao=1\r\nDuasLinhas=1\r\nMGreet1=  Passe o Produto\r\n");
    WriteBytes(dir.file("ro_roz.ini"), "13'0'\r\n'\r\n'\r\n\r\n");

    // The monitor outlives the configuration window that points at it; teardown at the end resets
    // teste, then config, then monitor.
    auto monitor = std::make_unique<TF_Monitor>();
    auto config = std::make_unique<TF_Configuracoes>(monitor.get());
    monitor->SetConfiguracoes(config.get());
    auto teste = std::make_unique<TF_Teste>();

    // Index 0 is used here with the PostgreSQL server; the helper below uses 3 for Firebird and 4
    // for ODBC.
    config->CB_ConnectionType->setCurrentIndex(0);
    config->E_ServerPort->setText(QString::fromStdString(Env("DURORIDO_TEST_PG_PORT")));
    config->E_UserName->setText("durorido");
    config->E_Password->setText(QString::fromStdString(Env("DURORIDO_TEST_PG_PASSWORD")));
    config->E_DataBase->setText("loja");
    config->E_ServerIP->setText("127.0.0.1");
    config->E_TableName->setText("public.vitrine");
    config->B_ConectaClick();
    // ASSERT, because without a connection the column list and everything after it would be empty.
    ASSERT_EQ(config->LInfo->text(), "CONECTED");
    ASSERT_EQ(config->List_Campos->count(), 4);
    EXPECT_EQ(config->List_Campos->item(3)->text(), "extra");

    // Each mapping click takes the list's current row: row 0 becomes the barcode, row 1 the
    // description, row 2 the price.
    for (int row = 0; row < 3; ++row) {
        config->List_Campos->setCurrentRow(row);
        if (row == 0)
            config->CodBarrasClick();
        else if (row == 1)
            config->DescrioClick();
        else
            config->PrecoClick();
    }
    // The save answer has no extension; the export writes produtos.txt and keeps that path in
    // Settings.BDPath.
    g_save = QString::fromStdString(dir.file("produtos"));
    config->E_Timer->setText("10");
    config->B_ExportaClick();
    EXPECT_EQ(Settings.BDPath, dir.file("produtos.txt"));
    // One line per row, code;description;price, CRLF-terminated, with the price written as
    // PriceText does: 1234.5 becomes "R$ 1.234,50".
    EXPECT_EQ(ReadBytes(dir.file("produtos.txt")),
              "7891000100103;Leite Integral Itamb\xC3\xA9 1L;R$ 4,99\r\n"
              "0012345678905;Caf\xC3\xA9 Pil\xC3\xA3o 500g;R$ 1.234,50\r\n");
    EXPECT_EQ(monitor->trayIconName(), "ROVOZ");

    // A 12-digit code typed by hand is found and shown padded to 13 digits with a leading zero.
    teste->EdtCodBarra->setText("012345678905");
    teste->B_TesteClick();
    EXPECT_EQ(teste->EdtCodBarra->text(), "0012345678905");
    // The test window shows the description without its accents.
    EXPECT_EQ(teste->EdtDesc->text(), "Cafe Pilao 500g");
    EXPECT_EQ(teste->EdtPreco->text(), "R$ 1.234,50");

    std::atomic<bool> done{false};
    std::string answer;
    // The terminal runs on its own thread so the main thread can keep processing events until the
    // terminal signals done; join only after that.
    std::thread terminal([&] { answer = ScanFromTerminal(port, "7891000100103", done); });
    PumpUntil([&] { return done.load(); }, 10000);
    terminal.join();
    // 43 bytes: two control bytes, the description cut to 20 characters, a separator byte, and the
    // price padded to 20 characters.
    EXPECT_EQ(answer, std::string("\x07\x11") + "Leite Integral Itamb" + "\x12" + "R$ 4,99             ");

    // The library repeats the export on its own and announces it.
    monitor->ShowBalloon("nada ainda");
    DbSetExportInterval(300);
    PumpUntil([&] { return monitor->balloonText() == "Arquivo \".txt\" Atualizado!"; }, 10000);
    EXPECT_EQ(monitor->balloonText(), "Arquivo \".txt\" Atualizado!");
    // The interval is set back to 0 so no repeated export runs on after the test.
    DbSetExportInterval(0);
    config->B_DesconectaClick();
    teste.reset();
    config.reset();
    monitor.reset();
}

// The connection page with one of the types, against a table of three
// columns (codigo, descricao, preco): connect, map, export by button; the
// file's bytes.
std::string ExportThroughTheWindow(int type, const std::string& port, const std::string& password,
                                   const std::string& database, const std::string& table)
{
    testsupport::FakePlatform fakePlatform;
    TempDir dir;
    testsupport::CurrentDirGuard cwd(dir.path());
    g_folder = dir.folder();
    AppFolderSource = &TestFolder;
    platform::ExitProcess = &IgnoreExit;
    platform::ChooseSaveFile = &AnswerSave;
    WriteBytes(dir.file("DURorido.ini"), "[SERVER]\r\nPorta=" + std::to_string(FreePort()) +
                                             "\r\n[DISPLAY]\r\nM.Padrao=1\r\nDuasLinhas=1\r\n");
    auto monitor = std::make_unique<TF_Monitor>();
    auto config = std::make_unique<TF_Configuracoes>(monitor.get());
    monitor->SetConfiguracoes(config.get());
    config->CB_ConnectionType->setCurrentIndex(type);
    // Choosing type 3 fills the port field with 3050 before anything is typed.
    if (type == 3) {
        EXPECT_EQ(config->E_ServerPort->text(), "3050") << "Firebird's port by default";
    }
    // An empty port keeps whatever the chosen type filled in; the ODBC test passes one.
    if (!port.empty())
        config->E_ServerPort->setText(QString::fromStdString(port));
    config->E_UserName->setText("durorido");
    config->E_Password->setText(QString::fromStdString(password));
    config->E_DataBase->setText(QString::fromStdString(database));
    config->E_ServerIP->setText("127.0.0.1");
    config->E_TableName->setText(QString::fromStdString(table));
    config->B_ConectaClick();
    EXPECT_EQ(config->LInfo->text(), "CONECTED");
    std::string bytes;
    // Mapping and export happen only with exactly three columns; otherwise the empty result fails
    // the caller's comparison.
    if (config->List_Campos->count() == 3) {
        config->List_Campos->setCurrentRow(0);
        config->CodBarrasClick();
        config->List_Campos->setCurrentRow(1);
        config->DescrioClick();
        config->List_Campos->setCurrentRow(2);
        config->PrecoClick();
        g_save = QString::fromStdString(dir.file("produtos"));
        config->B_ExportaClick();
        bytes = ReadBytes(dir.file("produtos.txt"));
    }
    config->B_DesconectaClick();
    config.reset();
    monitor.reset();
    return bytes;
}

// The same bytes the PostgreSQL test expects, since every database is loaded with the same two
// rows.
const std::string kVitrine = "7891000100103;Leite Integral Itamb\xC3\xA9 1L;R$ 4,99\r\n"
                             "0012345678905;Caf\xC3\xA9 Pil\xC3\xA3o 500g;R$ 1.234,50\r\n";

// False only when the variable is unset and DURORIDO_REQUIRE_DATABASES is set, which turns a skip
// into a failure.
bool Required(const char* variable)
{
    return !Env(variable).empty() || Env("DURORIDO_REQUIRE_DATABASES").empty();
}

TEST(ConfigEndToEnd, FirebirdThroughTheWindow)
{
    if (Env("DURORIDO_TEST_FB_PORT").empty()) {
        ASSERT_TRUE(Required("DURORIDO_TEST_FB_PORT")) << "Firebird is not running";
        GTEST_SKIP() << "Firebird is not running: run through scripts/test.sh";
    }
    TempDir sql;
    // Unquoted names: Firebird keeps them in capitals.
    WriteBytes(sql.file("vitrine.sql"),
               "RECREATE TABLE vitrine (codigo varchar(20), descricao varchar(60), preco numeric(10,2));\n"
               "INSERT INTO vitrine VALUES ('7891000100103', 'Leite Integral Itamb\xC3\xA9 1L', 4.99);\n"
               "INSERT INTO vitrine VALUES ('0012345678905', 'Caf\xC3\xA9 Pil\xC3\xA3o 500g', 1234.5);\n"
               "COMMIT;\n");
    // isql-fb reads the script as UTF-8, so the accents arrive intact; the password and script
    // path are wrapped in single quotes for the shell.
    const std::string command = "isql-fb -q -ch UTF8 -user durorido -password '" + Env("DURORIDO_TEST_FB_PASSWORD") +
                                "' 127.0.0.1/" + Env("DURORIDO_TEST_FB_PORT") + ":loja -i '" + sql.file("vitrine.sql") + "'";
    // A nonzero exit status means the table was not created, so the test stops here.
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(ExportThroughTheWindow(3, Env("DURORIDO_TEST_FB_PORT"), Env("DURORIDO_TEST_FB_PASSWORD"), "loja", "vitrine"),
              kVitrine);
}

TEST(ConfigEndToEnd, OdbcThroughTheWindow)
{
    if (Env("DURORIDO_TEST_ODBC_PG_DSN").empty()) {
        ASSERT_TRUE(Required("DURORIDO_TEST_ODBC_PG_DSN")) << "no ODBC data source";
        GTEST_SKIP() << "no ODBC data source: run through scripts/test.sh";
    }
    const std::string info = testsupport::PgConnInfo();
    PGconn* c = PQconnectdb(info.c_str());
    ASSERT_EQ(PQstatus(c), CONNECTION_OK);
    // The table is created over libpq, with its own name, and read back through the ODBC data
    // source.
    PQclear(PQexec(c, "DROP TABLE IF EXISTS vitrine_odbc; CREATE TABLE vitrine_odbc (codigo text, descricao text, "
                      "preco numeric(10,2)); INSERT INTO vitrine_odbc VALUES "
                      "('7891000100103', 'Leite Integral Itamb\xC3\xA9 1L', 4.99), "
                      "('0012345678905', 'Caf\xC3\xA9 Pil\xC3\xA3o 500g', 1234.5)"));
    PQfinish(c);
    // For ODBC the data source name goes in the database field and the port is left empty.
    EXPECT_EQ(ExportThroughTheWindow(4, "", Env("DURORIDO_TEST_PG_PASSWORD"), Env("DURORIDO_TEST_ODBC_PG_DSN"),
                                     "vitrine_odbc"),
              kVitrine);
}

// A shop whose file needs a fixed layout and barcode padding changes only
// the port: its products are still found with the real lookup library.
TEST(ConfigEndToEnd, FixedLayoutAndPaddingSurviveOk)
{
    testsupport::FakePlatform fakePlatform;
    TempDir dir;
    testsupport::CurrentDirGuard cwd(dir.path());
    g_folder = dir.folder();
    AppFolderSource = &TestFolder;
    platform::ExitProcess = &IgnoreExit;
    std::vector<QString> boxes;
    // The ShowBox lambda captures nothing, so it can reach the vector only through this static
    // pointer.
    static std::vector<QString>* asked;
    asked = &boxes;
    platform::ShowBox = [](QWidget*, QMessageBox::Icon, const QString&, const QString& text,
                           QMessageBox::StandardButtons) {
        // Every box's text is kept, so the count below shows whether any box besides the restart
        // question appeared.
        asked->push_back(text);
        return QMessageBox::No;  // no restart
    };
    const std::string products = dir.file("produtos.txt");
    // Barcode in 8 columns, zero-padded on the left; description 20; price 10.
    WriteBytes(products, "00000123Arroz Tipo 1 5kg    R$ 24,90  \r\n00004567Feijao Preto 1kg    R$ 8,49   \r\n");
    // Widths of barcode, description and price, the '0' padding on the barcode, then the path of
    // the product file.
    const std::string layout = "8'0'\r\n20'\r\n10'\r\n" + products + "\r\n";
    WriteBytes(dir.file("ro_roz.ini"), layout);
    WriteBytes(dir.file("DURorido.ini"), "[SERVER]\r\nPorta=" + std::to_string(FreePort()) +
                                             "\r\n[DISPLAY]\r\nM.Padrao=1\r\nDuasLinhas=1\r\nMGreet1=  Passe o Produto\r\n"
                                             "[BANCO TXT]\r\nBDPath=" + products + "\r\n");

    auto monitor = std::make_unique<TF_Monitor>();
    auto config = std::make_unique<TF_Configuracoes>(monitor.get());
    monitor->SetConfiguracoes(config.get());
    char description[256];
    // "123" is found against the zero-padded "00000123" row, and the trailing spaces of the
    // 20-column description are gone.
    ASSERT_TRUE(LookupFind("123", products.c_str()));
    LookupGetDescription(description);
    EXPECT_STREQ(description, "Arroz Tipo 1 5kg");

    // Only the port is changed before OK, so any change to ro_roz.ini or to the lookup comes from
    // the save alone.
    monitor->M_ConfigurarClick();
    config->E_ZAVAVPort->setText(QString::number(FreePort()));
    config->BB_OkClick();
    ASSERT_EQ(boxes.size(), 1u) << "only the restart question";
    // The layout file must come back byte for byte.
    EXPECT_EQ(ReadBytes(dir.file("ro_roz.ini")), layout);
    ASSERT_TRUE(LookupFind("4567", products.c_str())) << "still found after the save";
    LookupGetDescription(description);
    EXPECT_STREQ(description, "Feijao Preto 1kg");
    config.reset();
    monitor.reset();
}

}  // namespace

int main(int argc, char** argv)
{
    // The QApplication must exist before any test builds a widget, and it lives until
    // RUN_ALL_TESTS returns.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
