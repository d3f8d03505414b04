// The main window's logic offscreen, against the recording fakes of the
// outside libraries, with real settings and log files in a temporary folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <ctime>

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSystemTrayIcon>
#include <QTimer>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <thread>

#include "ActivityLog.h"
#include "FakeLibs.h"
#include "FakePlatform.h"
#include "U_Operacao.h"
#include <QLabel>
#include <QTableWidget>
#include "Platform.h"
#include "Processes.h"
#include "Settings.h"
#include "TempDir.h"
#include "TextFit.h"
#include "U_Configuracoes.h"
#include "U_DURorido.h"

using testsupport::ReadBytes;
using testsupport::TempDir;
using testsupport::WriteBytes;

namespace {

// Exit codes handed to the replaced platform::ExitProcess. The process is not ended, so a test can
// check that an exit was asked for, and with which code, while the runner keeps going. SetUp
// clears it.
std::vector<int> g_exits;
// Milliseconds handed to the replaced platform::Sleep. A restart's pause can be checked, for
// example 6000 in VersionsRestartAndExit, without the test waiting that long.
std::vector<int> g_sleeps;
// Folder that TestFolder reports as the program's own folder. SetUp sets it to the fixture's
// temporary folder, so the settings and log files land there.
std::string g_folder;

void RecordExit(int code) { g_exits.push_back(code); }
void RecordSleep(int ms) { g_sleeps.push_back(ms); }
std::string TestFolder() { return g_folder; }

// Runs the event loop until at least ms milliseconds have passed. Because the loop is do-while,
// Pump() with 0 still makes one pass. One pass is enough for queued work. A longer wait lets
// timers fire, for example Pump(2300) outlasts the greeting pause.
void Pump(int ms = 0)
{
    QElapsedTimer t;
    t.start();
    do {
        // Posted events are delivered first, so notices queued from another thread (the fake
        // library's) are handled in this pass. Each processEvents call is capped at 20 ms, so the
        // elapsed check runs often.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    } while (t.elapsed() < ms);
}

// Quotes text the way the fakes write text arguments into their call log, so expected strings
// match the log byte for byte.
std::string Q(const std::string& text) { return fake::Quote(text); }

// Every test gets a fresh temporary folder as its current directory, reset fakes, default
// settings, a reset activity log and recording hooks for exit and sleep. Windows are built only
// when the test calls Start or builds them by hand.
class MonitorTest : public ::testing::Test {
protected:
    // cwd reads dir.path() during construction. This works only because dir is declared before
    // cwd, and members are initialised in declaration order.
    MonitorTest() : cwd(dir.path()) {}

    // Tests also call this by hand between rounds, as in PortThatIsNotAPortStartsNothingAndSaysSo.
    // Every step here only resets state, so running it twice is harmless.
    void SetUp() override
    {
        fake::Reset();
        Settings = SettingsState{};
        activity_log_testing::Reset();
        g_exits.clear();
        g_sleeps.clear();
        g_folder = dir.folder();
        // Settings, logs and day files are looked up through this source, so they go to the
        // temporary folder instead of the real program folder.
        AppFolderSource = &TestFolder;
        platform::ExitProcess = &RecordExit;
        platform::Sleep = &RecordSleep;
    }
    // Releases the configuration window before the monitor, matching the order used in
    // ScaleLabelsAnswerWithTheirOwnPriceOrWeight. The window was constructed with the monitor
    // pointer, so it must not outlive the monitor. Resetting null pointers again after a
    // hand-called TearDown does nothing.
    void TearDown() override
    {
        config.reset();
        monitor.reset();
        activity_log_testing::Reset();
    }

    // Settings file with these lines added to the defaults' sections.
    void WriteSettings(const std::string& display, const std::string& txt = "", const std::string& sql = "",
                       const std::string& port = "250")
    {
        // Lines end in CRLF, and sections come in a fixed order. The greeting keeps its two
        // leading blanks so tests can see whether loading trims them. A caller can open more
        // sections through the display text, as "DuasLinhas=1\r\n[REDE]\r\n..." does. Those lines
        // then sit between DISPLAY and BANCO TXT.
        WriteBytes(dir.file("DURorido.ini"), "[SERVER]\r\nPorta=" + port + "\r\n[DISPLAY]\r\nMGreet1=  Passe o Produto\r\n" +
                                                 display + "\r\n[BANCO TXT]\r\n" + txt + "\r\n[BANCO SQL]\r\n" + sql + "\r\n");
    }
    // Most tests write this file before starting. Its contents are written exactly as given.
    void WriteLayoutFile() { WriteBytes(dir.file("ro_roz.ini"), "13'0'\r\n'\r\n'\r\n/p.txt\r\n"); }

    // Builds the windows in the program's order: monitor, then the configuration window given the
    // monitor, then the link back. The final Pump lets start-up work that was queued on the event
    // loop run. FirstRunWithLayoutFileLoadsTheDefaults repeats these steps by hand to look at the
    // settings between them.
    void Start()
    {
        monitor = std::make_unique<TF_Monitor>();
        config = std::make_unique<TF_Configuracoes>(monitor.get());
        monitor->SetConfiguracoes(config.get());
        Pump();
    }

    // Held for the whole test, so the platform fake outlives both windows.
    testsupport::FakePlatform platform_;
    TempDir dir;
    // Keeps the current directory at the temporary folder for the test's life, so relative file
    // names resolve there.
    testsupport::CurrentDirGuard cwd;
    std::unique_ptr<TF_Monitor> monitor;
    std::unique_ptr<TF_Configuracoes> config;
};

// With no settings file at all, start-up writes one with the defaults and then runs on exactly
// those values. The link calls come in a fixed order: connection limit, start on the port, then
// the notify window.
TEST_F(MonitorTest, FirstRunWithoutAnyFileWritesAndLoadsTheDefaults)
{
    Start();
    EXPECT_TRUE(std::filesystem::exists(dir.file("DURorido.ini")));
    EXPECT_NE(ReadBytes(dir.file("DURorido.ini")).find("Porta=250"), std::string::npos);
    EXPECT_EQ(Settings.Porta, "250") << "the defaults just written are this run's settings";
    EXPECT_EQ(monitor->height(), 160) << "two-line layout, as the defaults say";
    EXPECT_TRUE(monitor->EdtInfo01->isHidden());
    EXPECT_FALSE(monitor->isVisible()) << "starts in the tray";
    EXPECT_EQ(monitor->width(), 340);
    EXPECT_TRUE(monitor->MLog->isHidden());
    EXPECT_TRUE(monitor->BAtualizaNow->isHidden());
    EXPECT_EQ(monitor->trayIconName(), "DUDARU");
    EXPECT_FALSE(monitor->TIcon->icon().isNull()) << "the icon images reach the program";
    EXPECT_EQ(monitor->balloonText(), "DURorido Iniciado\rModo: Banco de dados TXT");
    EXPECT_EQ(monitor->windowTitle(), "DURorido - Monitor V5.01");
    EXPECT_EQ(fake::CallLog("Link"), (std::vector<std::string>{"LinkSetMaxConnectionsPerAddress(8)", "LinkStartServer(250)",
                                                               "LinkSetNotifyWindow(window, 1024, 1025)"}));
    EXPECT_EQ(monitor->StatusText(), "");
    // The log records the debug level and the first-run flag, each line ending in CRLF.
    const std::string log = ReadBytes(dir.file("tq_sgbd_log"));
    EXPECT_NE(log.find("-Debug_Level=2\r\n"), std::string::npos);
    EXPECT_NE(log.find("--> First_time ->TRUE\r\n"), std::string::npos);
    EXPECT_TRUE(g_exits.empty());
}

TEST_F(MonitorTest, PortThatIsNotAPortStartsNothingAndSaysSo)
{
    // Each value fails in its own way: "abc" is not a number, "0" and "65536" fall just outside
    // 1..65535, "-1" is negative, and "" is empty. Each round rebuilds everything through SetUp,
    // Start and TearDown, because the fixture's own hooks run only once per test.
    for (const std::string port : {"abc", "0", "65536", "-1", ""}) {
        SetUp();
        WriteSettings("DuasLinhas=1", "", "", port);
        Start();
        // Not even one start attempt is made, which is why the message says no terminal is served.
        EXPECT_TRUE(fake::CallLog("LinkStart").empty()) << port;
        const std::string expected = "Porta TCP inválida: \"" + port + "\" (use um número de 1 a 65535): nenhum terminal é atendido";
        EXPECT_EQ(monitor->StatusText().toStdString(), expected);
        // The balloon ends on the error, so the error was shown after the start-up balloon and
        // replaced it.
        EXPECT_EQ(monitor->balloonText().toStdString(), expected) << "said after the start-up balloon";
        EXPECT_FALSE(monitor->LStatus->isHidden());
        EXPECT_NE(ReadBytes(dir.file("tq_sgbd_log")).find(expected), std::string::npos);
        TearDown();
    }
}

TEST_F(MonitorTest, PortThatCannotBeOpenedIsReportedAndRetried)
{
    WriteLayoutFile();
    // The fake fails the first two start attempts and then succeeds. Start-up uses the first
    // error, the first retry uses the second, and the second retry opens the port.
    fake::link::SetStartErrors({EADDRINUSE, EADDRINUSE});
    Start();
    const std::string busy = "Não foi possível abrir a porta 250: a porta já está em uso por outro programa. "
                             "Nova tentativa a cada 10 s";
    EXPECT_EQ(monitor->balloonText().toStdString(), busy);
    EXPECT_EQ(monitor->StatusText().toStdString(), busy);
    // The tray tooltip stacks three parts: the program name, the current problem, and the status
    // summary of port, terminal count and product file.
    EXPECT_EQ(monitor->TIcon->toolTip().toStdString(), "DURorido\n" + busy + "\nSem porta | 0 terminais | sem arquivo de produtos");
    EXPECT_TRUE(monitor->TPortRetry->isActive());
    EXPECT_EQ(monitor->TPortRetry->interval(), 10000);

    fake::ClearCalls();
    // This retry uses up the second queued error. It makes exactly one start call, keeps the timer
    // running and adds nothing new to the log.
    monitor->TPortRetryTimer();  // still busy: nothing new to say
    EXPECT_EQ(fake::CallLog("LinkStart"), std::vector<std::string>{"LinkStartServer(250)"});
    EXPECT_TRUE(monitor->TPortRetry->isActive());
    // The error queue is now empty, so this start succeeds. The retry timer stops, the status is
    // cleared and the success balloon is shown.
    monitor->TPortRetryTimer();  // freed
    EXPECT_FALSE(monitor->TPortRetry->isActive());
    EXPECT_EQ(monitor->StatusText(), "");
    EXPECT_TRUE(monitor->LStatus->isHidden());
    EXPECT_EQ(monitor->balloonText(), "Servindo os terminais na porta 250");
    const std::string log = ReadBytes(dir.file("tq_sgbd_log"));
    // When the text is present, the first and last matches fall at the same offset only if it
    // appears exactly once.
    EXPECT_EQ(log.find(busy), log.rfind(busy)) << "logged once, not at every try";
    EXPECT_NE(log.find("Servindo os terminais na porta 250"), std::string::npos);

    // A restart that cannot open the port does not say it restarted.
    fake::link::SetStartErrors({EACCES});
    // EACCES gives the permission wording instead of "port in use". The retry timer is started
    // again because the restart did not open the port.
    monitor->RestartServer("250");
    EXPECT_EQ(monitor->balloonText().toStdString(),
              "Não foi possível abrir a porta 250: permissão negada (portas abaixo de 1024 exigem permissão "
              "especial). Nova tentativa a cada 10 s");
    EXPECT_TRUE(monitor->TPortRetry->isActive());
}

TEST_F(MonitorTest, MissingProductFileIsShownAndLoggedUntilItComesBack)
{
    WriteLayoutFile();
    WriteSettings("DuasLinhas=1", "BDPath=" + dir.file("produtos.txt"));
    Start();
    const std::string missing = "Arquivo de produtos não encontrado: " + dir.file("produtos.txt") +
                                ". Todo produto aparece como não cadastrado";
    EXPECT_EQ(monitor->StatusText().toStdString(), missing);
    // A missing product file changes the status line but not the balloon, which still shows the
    // start-up text.
    EXPECT_EQ(monitor->balloonText(), "DURorido Iniciado\rModo: Banco de dados TXT");

    // Put in place, the next scan that finds nothing clears the sign.
    WriteBytes(dir.file("produtos.txt"), "1;a;b\r\n");
    // A terminal connects and scans an unknown code. Once the file exists again, a not-found scan
    // is enough to clear the sign.
    fake::link::Connect(1);
    fake::link::SendChars(1, "999\r");
    Pump();
    EXPECT_EQ(monitor->StatusText(), "");
    // Gone again: the next scan not found says so.
    std::filesystem::remove(dir.file("produtos.txt"));
    fake::link::SendChars(1, "999\r");
    Pump();
    EXPECT_EQ(monitor->StatusText().toStdString(), missing);
    // A second not-found scan while the file is still missing. The log count below shows it adds
    // no new line.
    fake::link::SendChars(1, "998\r");
    Pump();
    // Back again, a scan that finds its product clears the sign as well.
    WriteBytes(dir.file("produtos.txt"), "1;a;b\r\n");
    // The file comes back and the lookup fake knows 777, so this time the scan finds its product
    // and that clears the sign too.
    fake::lookup::AddProduct("777", {"777", "Arroz", "R$ 1,00", "", ""});
    fake::link::SendChars(1, "777\r");
    Pump();
    EXPECT_EQ(monitor->StatusText(), "");
    const std::string log = ReadBytes(dir.file("tq_sgbd_log"));
    std::size_t times = 0;
    // Each search starts one byte past the last match, so every occurrence is counted, overlaps
    // included.
    for (std::size_t at = log.find(missing); at != std::string::npos; at = log.find(missing, at + 1))
        ++times;
    EXPECT_EQ(times, 2u) << "once at start-up, once when it went again; not at every scan";
    EXPECT_NE(log.find("Arquivo de produtos disponível"), std::string::npos);
}

TEST_F(MonitorTest, ClosingTheWindowPutsItInTheTray)
{
    WriteLayoutFile();
    Start();
    monitor->TIconDblClick();
    ASSERT_TRUE(monitor->isVisible());
    // close() returning false shows the close event was ignored. The window only hides.
    EXPECT_FALSE(monitor->close()) << "the close is refused";
    EXPECT_FALSE(monitor->isVisible());
    EXPECT_TRUE(monitor->TIcon->isVisible()) << "the way back stays";
}

TEST_F(MonitorTest, ConnectionHistoryKeepsItsLastLines)
{
    WriteLayoutFile();
    Start();
    // 2505 connect and disconnect pairs make 5010 history lines. Keeping the last 5000 drops the
    // first 10, which are clients 1 to 5, so client 6 opens the history.
    for (uint16_t t = 1; t <= 2505; ++t) {
        fake::link::Connect(t);
        fake::link::Disconnect(t);
    }
    Pump();
    EXPECT_EQ(monitor->MLog->document()->blockCount(), 5000);
    EXPECT_EQ(monitor->MLog->document()->firstBlock().text(), "Cliente 6 Conectou");
    EXPECT_EQ(monitor->MLog->document()->lastBlock().text(), "Cliente 2505 Desconectou");
}

// A burst of characters from the library's thread wakes the GUI thread
// once, and is handled whole and in order; the per-address limit comes from
// the settings file's own section.
TEST_F(MonitorTest, TerminalInputArrivesInBatches)
{
    WriteLayoutFile();
    WriteSettings("DuasLinhas=1\r\n[REDE]\r\nConexoes por endereco=3");
    Start();
    EXPECT_EQ(fake::CallLog("LinkSetMax"), std::vector<std::string>{"LinkSetMaxConnectionsPerAddress(3)"});
    // Counts how many times the GUI thread has been woken by the link so far. Only the increase
    // caused by the burst below matters.
    const uint64_t before = monitor->linkWakeUps();
    // Runs on its own thread the way the library would: one connect and 200 characters, 201 events
    // in all.
    std::thread library([] {
        fake::link::Connect(9);
        for (int i = 0; i < 200; ++i)
            fake::link::SendChar(9, static_cast<uint8_t>('0' + i % 10));
    });
    // Joining before Pump puts all 201 events in the queue before the GUI thread looks. That is
    // why a single wake-up is expected.
    library.join();
    Pump();
    EXPECT_EQ(monitor->linkWakeUps(), before + 1) << "one wake-up for 201 events";
    std::string expected;
    for (int i = 0; i < 200; ++i)
        expected += static_cast<char>('0' + i % 10);
    EXPECT_EQ(monitor->PendingCode(9), expected.substr(0, 200)) << "every character, in order";
}

TEST(Translation, BoxesAnswerInPortuguese)
{
    // Needs no fixture: it installs the translation and checks a standard message box. The "&" in
    // the expected texts marks the buttons' keyboard shortcut.
    ASSERT_TRUE(platform::InstallPortugueseTranslation());
    QMessageBox box(QMessageBox::Question, "DURorido", "?", QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(box.button(QMessageBox::Yes)->text(), "&Sim");
    EXPECT_EQ(box.button(QMessageBox::No)->text(), "&Não");
}

TEST_F(MonitorTest, FirstRunWithLayoutFileLoadsTheDefaults)
{
    WriteLayoutFile();
    // The monitor's constructor on its own already loads the settings. Here no settings file was
    // written, so those are the defaults.
    monitor = std::make_unique<TF_Monitor>();
    EXPECT_EQ(Settings.Porta, "250");
    EXPECT_EQ(Settings.MGreet1, "Passe o Produto") << "loaded without its leading blanks";
    config = std::make_unique<TF_Configuracoes>(monitor.get());
    monitor->SetConfiguracoes(config.get());
    // Once the configuration window is built, the greeting has its leading blanks again. Building
    // that window alone also starts the server, without any Pump.
    EXPECT_EQ(Settings.MGreet1, "  Passe o Produto") << "the configuration window applies the standard greeting";
    EXPECT_EQ(monitor->height(), 160) << "two-line layout";
    EXPECT_TRUE(monitor->EdtInfo01->isHidden());
    EXPECT_EQ(fake::CallLog("LinkStart"), std::vector<std::string>{"LinkStartServer(250)"});
}

TEST_F(MonitorTest, SqlModeShowsTheUpdateButtonAndSaysSo)
{
    // Habilitado=1 in the SQL section switches to SQL mode. Port 2501 shows the configured port is
    // the one the server is started on.
    WriteSettings("DuasLinhas=1", "BDPath=/loja/p.txt", "Habilitado=1", "2501");
    Start();
    EXPECT_EQ(monitor->Label2->text(), "Banco de dados SQL");
    EXPECT_FALSE(monitor->BAtualizaNow->isHidden());
    EXPECT_EQ(monitor->balloonText(), "DURorido Iniciado\rModo: Banco de dados SQL");
    EXPECT_EQ(monitor->trayIconName(), "ROVOZ");
    EXPECT_EQ(fake::CallLog("LinkStart"), std::vector<std::string>{"LinkStartServer(2501)"});
    // Non-numeric text gives 0, a value the port checks reject.
    EXPECT_EQ(PortFromText("abc"), 0);
}

// One row of the wire test. The suite names its instances by index, so the name field only
// documents the case.
struct AnswerCase {
    const char* name;
    bool fourLines;
    bool found;
    std::vector<std::string> sends;  // after LinkSelectTerminal(3)
};

class Answers : public MonitorTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(Answers, ExactCallsOnTheWire)
{
    const AnswerCase& c = GetParam();
    // Four lines needs DuasLinhas=0 as well. As TrayMinimiseRestoreConfigureAndHistory shows, two
    // lines wins when both are set.
    WriteSettings(c.fourLines ? "DuasLinhas=0\r\nQuatroLinhas=1" : "DuasLinhas=1", "BDPath=/loja/p.txt");
    WriteLayoutFile();
    // The description holds the UTF-8 bytes of é and ã and a tab. On both the screen and the wire,
    // each of those bytes becomes a space. So "Caf" is followed by three spaces (two for é, one
    // for the tab), and "Pil" by two. On the wire the result is cut to 20 bytes: "Caf   Pil  o
    // 500g ex".
    fake::lookup::AddProduct("789", {"0000000000789", "Caf\xC3\xA9\tPil\xC3\xA3o 500g extra forte!", "R$ 12,90",
                                     "Oferta", "Leve 2"});
    Start();
    fake::ClearCalls();
    // Terminal 3 never connected here. Scanning alone is enough for its characters to be handled
    // and answered.
    fake::link::SendChars(3, c.found ? "789\r" : "123\r");
    Pump();
    // The calls begin with five selections of terminal 3, followed by the case's own sends.
    std::vector<std::string> expected = {"LinkSelectTerminal(3)", "LinkSelectTerminal(3)", "LinkSelectTerminal(3)",
                                         "LinkSelectTerminal(3)", "LinkSelectTerminal(3)"};
    expected.insert(expected.end(), c.sends.begin(), c.sends.end());
    const auto calls = fake::CallLog("Link");
    EXPECT_EQ(calls, expected);
    if (c.found) {
        EXPECT_EQ(monitor->EdtCodBarra->text(), "0000000000789");
        // The screen shows the whole folded description, not the 20-byte cut the terminal
        // receives.
        EXPECT_EQ(monitor->EdtDesc->text(), "Caf   Pil  o 500g extra forte!");
        EXPECT_EQ(monitor->EdtPreco->text(), "R$ 12,90");
        EXPECT_EQ(fake::CallLog("LookupFind"), std::vector<std::string>{"LookupFind(\"789\", \"/loja/p.txt\")"});
    } else {
        EXPECT_EQ(monitor->EdtCodBarra->text(), "123");
        // The not-found texts on screen keep their leading blanks but have no padding to the
        // terminal's width.
        EXPECT_EQ(monitor->EdtDesc->text(), "      Produto");
        EXPECT_EQ(monitor->EdtPreco->text(), "  nao cadastrado");
    }
    EXPECT_EQ(monitor->EdtTerm->text(), "3");
}

INSTANTIATE_TEST_SUITE_P(
    Modes, Answers,
    ::testing::Values(
        AnswerCase{"found, two lines", false, true,
                   {"LinkSendCode(7)", "LinkGotoLine1()", "LinkSendText(" + Q("Caf   Pil  o 500g ex") + ")", "LinkGotoLine2()",
                    "LinkSendText(" + Q("R$ 12,90            ") + ")"}},
        AnswerCase{"not found, two lines", false, false,
                   {"LinkSendCode(7)", "LinkGotoLine1()", "LinkSendText(" + Q("      Produto       ") + ")",
                    "LinkGotoLine2()", "LinkSendText(" + Q("  nao cadastrado    ") + ")"}},
        AnswerCase{"found, four lines", true, true,
                   {"LinkSendCode(7)", "LinkGotoLine1()", "LinkSendText(" + Q("Caf   Pil  o 500g ex") + ")",
                    "LinkSendText(" + Q("Oferta             ") + ")", "LinkGotoLine2()",
                    "LinkSendText(" + Q("R$ 12,90            ") + ")", "LinkSendText(" + Q("Leve 2             ") + ")"}},
        AnswerCase{"not found, four lines", true, false,
                   {"LinkSendCode(7)", "LinkGotoLine1()", "LinkSendText(" + Q("      Produto       ") + ")",
                    "LinkSendText(" + Q(std::string(19, ' ')) + ")", "LinkGotoLine2()",
                    "LinkSendText(" + Q("  nao cadastrado    ") + ")", "LinkSendText(" + Q(std::string(19, ' ')) + ")"}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(MonitorTest, GreetingAfterThePauseUnlessTheTerminalLeft)
{
    // MGreet3 is 25 bytes, longer than a line, and must still arrive whole. MGreet4 is left empty,
    // so the fourth greeting line is sent as 20 spaces.
    WriteSettings("DuasLinhas=1\r\nMGreet2=Bem-vindo!\r\nMGreet3=" + std::string(25, 'x'));
    WriteLayoutFile();
    Start();
    fake::ClearCalls();
    fake::link::Connect(7);
    fake::link::Connect(8);
    // Terminal 8 leaves before the greeting pause is over.
    fake::link::Disconnect(8, 2);
    Pump();
    EXPECT_EQ(monitor->MLog->toPlainText(), "Cliente 7 Conectou\nCliente 8 Conectou\nCliente 8 Desconectou");
    // On connect a terminal is only selected. The greeting waits for the pause.
    EXPECT_EQ(fake::CallLog("Link"), (std::vector<std::string>{"LinkSelectTerminal(7)", "LinkSelectTerminal(8)"}));
    fake::ClearCalls();
    Pump(2300);
    EXPECT_EQ(fake::CallLog("Link"),
              (std::vector<std::string>{"LinkSelectTerminal(7)", "LinkSendCode(14)",
                                        "LinkSendText(" + Q("  Passe o Produto   ") + ")", "LinkSendCode(16)",
                                        "LinkSendCode(15)", "LinkSendText(" + Q("     Bem-vindo!     ") + ")",
                                        "LinkSendCode(16)", "LinkSendCode(21)",
                                        "LinkSendText(" + Q(std::string(25, 'x')) + ")", "LinkSendCode(16)",
                                        "LinkSendCode(22)", "LinkSendText(" + Q(std::string(20, ' ')) + ")",
                                        "LinkSendCode(16)"}))
        << "terminal 8 left during the pause and is not greeted";
}

// After its answer has been on show for the set time, a terminal gets the
// greeting again, unless it started another scan meanwhile.
TEST_F(MonitorTest, BackToTheGreetingUnlessTheTerminalScannedSince)
{
    // The OPERACAO section sets the time back to the greeting to 1 second, which the ASSERT below
    // confirms was loaded.
    WriteSettings("DuasLinhas=1\r\n[OPERACAO]\r\nVoltar a saudacao (s)=1");
    WriteLayoutFile();
    Start();
    ASSERT_EQ(Settings.VoltarSaudacao, 1);
    fake::link::Connect(4);
    fake::link::Connect(5);
    // Pump(2300) outlasts the connect pause, so both terminals receive their first greeting before
    // the calls are cleared.
    Pump(2300);  // both greeted once
    fake::ClearCalls();
    fake::link::SendChars(4, "123\r");
    fake::link::SendChars(5, "456\r");
    Pump(300);
    // Terminal 5 starts a new code within the second, so its answer is left on show and it is not
    // greeted.
    fake::link::SendChars(5, "7");  // terminal 5 is scanning again
    // At 300 + 1500 ms, the 1-second time back to the greeting has passed for terminal 4.
    Pump(1500);
    const std::vector<std::string> calls = fake::CallLog("Link");
    // Code 14 opens every greeting (see GreetingAfterThePauseUnlessTheTerminalLeft), so counting
    // it counts greetings.
    const auto greetings = std::count(calls.begin(), calls.end(), "LinkSendCode(14)");
    EXPECT_EQ(greetings, 1) << "terminal 4 only";
    const auto at = std::find(calls.begin(), calls.end(), "LinkSendCode(14)");
    ASSERT_NE(at, calls.end());
    // The selection just before the greeting names the terminal that was greeted.
    EXPECT_EQ(*(at - 1), "LinkSelectTerminal(4)");
}

// Scale labels: the product of the item code, with the label's price, or
// its weight and total at the product's price per kg; a wrong check digit
// or an unknown item is not found.
TEST_F(MonitorTest, ScaleLabelsAnswerWithTheirOwnPriceOrWeight)
{
    struct Case {
        const char* scale;
        const char* label;
        std::string line1, line2;
    };
    // In the first label, digit 0 is 2, digits 1–4 are item 0123 (the default four-digit item),
    // digits 5–11 are 0001234, which reads as R$ 12,34, and digit 12 is the check digit. The
    // EAN-13 weights 1,3,1,3… on the first twelve digits give 34, and (10 − 4) mod 10 = 6, which
    // is the check digit shown. With 7 in that place the label is rejected. In weight mode with a
    // five-digit item, 0,532 kg at R$ 19,98 per kg is 10,629, shown as R$ 10,63. A six-digit item
    // takes the label's own price, not the product's R$ 69,90.
    const Case cases[] = {
        {"Habilitada=1", "2012300012346", "Queijo Minas        ", "R$ 12,34            "},
        {"Habilitada=1\r\nCodigo tamanho=5\r\nValor e peso=1", "2012340005322", "Queijo Minas        ",
         "0,532 kg R$ 10,63   "},
        {"Habilitada=1\r\nCodigo tamanho=6", "2123456025996", "Picanha kg          ", "R$ 25,99            "},
        {"Habilitada=1", "2012300012347", "      Produto       ", "  nao cadastrado    "},  // check digit
        {"Habilitada=1", "2004500019997", "      Produto       ", "  nao cadastrado    "},  // item 0045 unknown
        {"Habilitada=0", "2012300012346", "      Produto       ", "  nao cadastrado    "},  // labels off
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.scale) + " " + c.label);
        // Each round starts from a clean fake and its own settings file, since the scale settings
        // differ between rounds.
        fake::Reset();
        // Item codes as a product file holds them: without leading zeros.
        fake::lookup::AddProduct("123", {"123", "Queijo Minas", "R$ 19,98", "", ""});
        fake::lookup::AddProduct("1234", {"1234", "Queijo Minas", "R$ 19,98", "", ""});
        fake::lookup::AddProduct("123456", {"123456", "Picanha kg", "R$ 69,90", "", ""});
        WriteSettings(std::string("DuasLinhas=1\r\n[BALANCA]\r\n") + c.scale, "BDPath=/p.txt");
        WriteLayoutFile();
        Start();
        fake::ClearCalls();
        fake::link::SendChars(6, std::string(c.label) + "\r");
        Pump();
        const std::vector<std::string> texts = fake::CallLog("LinkSendText");
        ASSERT_EQ(texts.size(), 2u);
        EXPECT_EQ(texts[0], "LinkSendText(" + Q(c.line1) + ")");
        EXPECT_EQ(texts[1], "LinkSendText(" + Q(c.line2) + ")");
        // Releases both windows in the same order as TearDown, so the next round's Start builds
        // fresh ones.
        config.reset();
        monitor.reset();
    }
}

// Time reported by TestClock once a test installs it with SetClock. The tests move it to set a
// file's age.
std::time_t g_now = 0;
std::time_t TestClock() { return g_now; }

// The status line tells port, terminals, products and the file's age; a
// file older than the limit raises the stale alarm once (icon, balloon,
// log), and a new file ends it.
TEST_F(MonitorTest, StatusLineAndStalePriceAlarm)
{
    const std::string products = dir.file("produtos.txt");
    WriteBytes(products, "1;Arroz;R$ 1,00\r\n2;Feijao;R$ 2,00\r\n3;Sal;R$ 3,00");
    WriteSettings("DuasLinhas=1\r\n[OPERACAO]\r\nIdade maxima do arquivo (h)=24", "BDPath=" + products);
    WriteLayoutFile();
    Start();
    // The product file's real modification time is the base for every age below, so ages do not
    // depend on when the test runs.
    struct stat st{};
    ASSERT_EQ(::stat(products.c_str(), &st), 0);
    monitor->SetClock(&TestClock);
    // Twelve minutes after the file was written: under the 24-hour limit, so the age is shown and
    // no alarm is raised.
    g_now = st.st_mtime + 12 * 60;
    fake::link::Connect(1);
    fake::link::Connect(2);
    Pump();
    monitor->RefreshStatus();
    // The product lines are counted on another thread. The loop waits up to 100 rounds of 20 ms
    // for "produtos" to appear in the line.
    for (int i = 0; i < 100 && monitor->statusLine().indexOf(QStringLiteral("produtos")) < 0; ++i)
        Pump(20);  // the lines are counted on another thread
    const QString line = monitor->statusLine();
    EXPECT_TRUE(line.contains(QStringLiteral("2 terminais"))) << line.toStdString();
    // The last line has no CRLF and still counts, making three products.
    EXPECT_TRUE(line.contains(QStringLiteral("3 produtos"))) << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral(", há 12 min"))) << line.toStdString();
    EXPECT_NE(monitor->trayIconName(), "ALERTA");

    // 25 hours is past the 24-hour limit, so the icon, the balloon and the log all report stale
    // prices.
    g_now = st.st_mtime + 25 * 3600;
    monitor->RefreshStatus();
    EXPECT_EQ(monitor->trayIconName(), "ALERTA");
    EXPECT_TRUE(monitor->balloonText().startsWith(QStringLiteral("Preços desatualizados: o arquivo de produtos é de")))
        << monitor->balloonText().toStdString();
    // Replaces the balloon with a marker. If the alarm balloon appeared again on the next refresh,
    // the marker would be gone.
    monitor->ShowBalloon(QStringLiteral("nada"));
    g_now += 3600;
    monitor->RefreshStatus();
    EXPECT_EQ(monitor->balloonText(), "nada") << "one balloon while the file stays old";
    EXPECT_EQ(monitor->StatusText().count(QStringLiteral("desatualizados")), 1);

    // A fresh file ends the alarm.
    WriteBytes(products, "1;Arroz;R$ 1,10\r\n");
    // The rewritten file's time is close to the real clock. Setting the clock a minute later makes
    // it one minute old, well within the limit.
    g_now = std::time(nullptr) + 60;
    monitor->RefreshStatus();
    EXPECT_NE(monitor->trayIconName(), "ALERTA");
    EXPECT_EQ(monitor->StatusText().count(QStringLiteral("desatualizados")), 0);
    const std::string log = ReadBytes(dir.file("tq_sgbd_log"));
    EXPECT_NE(log.find("Preços desatualizados"), std::string::npos);
    EXPECT_NE(log.find("Preços em dia: arquivo de produtos novo"), std::string::npos);
}

// In SQL mode a failed export of those that keep the file fresh (start-up,
// repeats) shows the alarm icon until one succeeds; its balloon and log line
// are the export's own.
TEST_F(MonitorTest, FailedAutomaticExportRaisesTheAlarmIcon)
{
    WriteSettings("DuasLinhas=1", "BDPath=/p.txt", "Habilitado=1");
    WriteLayoutFile();
    Start();
    Settings.SqlHabilitado = true;
    EXPECT_NE(monitor->trayIconName(), "ALERTA");
    // The last argument tells whether the export was automatic. A failure from the button alone
    // does not raise the alarm.
    monitor->ExportResult(false, QStringLiteral("banco fora do ar"), false);  // by button: no alarm
    EXPECT_NE(monitor->trayIconName(), "ALERTA");
    monitor->ExportResult(false, QStringLiteral("banco fora do ar"), true);
    EXPECT_EQ(monitor->trayIconName(), "ALERTA");
    monitor->ExportResult(true, QStringLiteral("3 produtos exportados"), true);
    // A successful automatic export brings back the SQL mode icon.
    EXPECT_EQ(monitor->trayIconName(), "ROVOZ");
}

std::vector<QString> g_opened;
void RecordOpen(const QString& path) { g_opened.push_back(path); }

// A scan that finds nothing is written to the day's file with its terminal
// and address (a scale label with its item code), and the operations window
// lists the day's codes by count and opens the file.
TEST_F(MonitorTest, NotFoundScansAreLoggedAndListed)
{
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // Scale labels are turned on so the third scan is logged by its item code instead of the whole
    // label.
    WriteSettings("DuasLinhas=1\r\n[BALANCA]\r\nHabilitada=1", "BDPath=/p.txt");
    WriteLayoutFile();
    Start();
    monitor->SetClock(&TestClock);
    g_now = 1797379200 + 10 * 3600;  // 2026-12-16 10:00 UTC
    fake::link::SetAddress(5, "192.168.0.51");
    fake::link::SendChars(5, "000\r");
    fake::link::SendChars(5, "000\r");
    fake::link::SendChars(5, "2012300012346\r");  // a scale label of item 0123, unknown
    Pump();
    // The file is named after the day on the test clock. After a header row, each not-found scan
    // gets one row, repeats included, and a scale label is written as its four-digit item code
    // with leading zeros kept.
    EXPECT_EQ(ReadBytes(dir.file("nao-cadastrados-2026-12-16.csv")),
              "\xEF\xBB\xBFhora;terminal;endereco;codigo\r\n"
              "2026-12-16 10:00:00;5;192.168.0.51;000\r\n"
              "2026-12-16 10:00:00;5;192.168.0.51;000\r\n"
              "2026-12-16 10:00:00;5;192.168.0.51;0123\r\n");

    g_opened.clear();
    // Opening the file is recorded instead of starting a real viewer.
    platform::OpenDocument = &RecordOpen;
    monitor->M_OperacaoClick();
    TF_Operacao* window = monitor->operacaoWindow();
    ASSERT_NE(window, nullptr);
    // Repeated codes become one row with a count, and the code seen twice comes first.
    ASSERT_EQ(window->TB_NaoCadastrados->rowCount(), 2);
    EXPECT_EQ(window->TB_NaoCadastrados->item(0, 0)->text(), "000");
    EXPECT_EQ(window->TB_NaoCadastrados->item(0, 1)->text(), "2");
    EXPECT_EQ(window->TB_NaoCadastrados->item(1, 0)->text(), "0123");
    EXPECT_EQ(window->L_NaoCadastrados->text(), "2 códigos, 3 consultas sem produto hoje");
    // The path opened is the same day file the scans were written to.
    window->B_AbrirPlanilhaClick();
    EXPECT_EQ(g_opened, std::vector<QString>{QString::fromStdString(dir.file("nao-cadastrados-2026-12-16.csv"))});
}

// The terminals page: who is connected, from where, the last scan and its
// answer, today's scans per hour; a terminal that leaves and does not come
// back within the set minutes raises one balloon and a log line.
TEST_F(MonitorTest, TerminalsPageAndATerminalThatDoesNotComeBack)
{
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    WriteSettings("DuasLinhas=1\r\n[OPERACAO]\r\nTerminal ausente (min)=5", "BDPath=/p.txt");
    WriteLayoutFile();
    Start();
    monitor->SetClock(&TestClock);
    g_now = 1797379200 + 9 * 3600;  // 2026-12-16 09:00 UTC
    fake::lookup::AddProduct("789", {"789", "Arroz", "R$ 1,00", "", ""});
    fake::link::SetAddress(3, "192.168.0.51");
    fake::link::Connect(3);
    // One scan that finds its product and one that does not, both from terminal 3.
    fake::link::SendChars(3, "789\r");
    fake::link::SendChars(3, "000\r");
    Pump();
    monitor->M_OperacaoClick();
    TF_Operacao* window = monitor->operacaoWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(window->TB_Terminais->rowCount(), 1);
    std::vector<QString> row;
    for (int c = 0; c < 7; ++c)
        row.push_back(window->TB_Terminais->item(0, c)->text());
    // The columns are: terminal, address, connect time, last code, its answer, last scan time, and
    // scan count.
    EXPECT_EQ(row, (std::vector<QString>{"3", "192.168.0.51", "16/12 09:00", "000", "não encontrado", "16/12 09:00", "2"}));
    ASSERT_EQ(window->TB_Horas->rowCount(), 1);
    EXPECT_EQ(window->TB_Horas->item(0, 0)->text(), "09h");
    EXPECT_EQ(window->TB_Horas->item(0, 1)->text(), "1");
    // Under the 09h row, terminal 3's one found and one not-found scan give 1 and 1. After
    // terminal 4's found scan, the figures fit found scans in column 1 and not-found scans in
    // column 2.
    EXPECT_EQ(window->TB_Horas->item(0, 2)->text(), "1");
    // Another terminal's scans: the hours are everyone's until one is chosen.
    fake::link::SetAddress(4, "192.168.0.52");
    fake::link::Connect(4);
    fake::link::SendChars(4, "789\r");
    Pump();
    // A refresh brings the open page up to date with terminal 4's row and scans.
    monitor->RefreshStatus();
    ASSERT_EQ(window->TB_Terminais->rowCount(), 2);
    EXPECT_EQ(window->TB_Horas->item(0, 1)->text(), "2");
    // Choosing terminal 4 limits the hours to its scans: one found, none missing.
    window->TB_Terminais->selectRow(1);
    EXPECT_EQ(window->TB_Horas->item(0, 1)->text(), "1") << "terminal 4's";
    EXPECT_EQ(window->TB_Horas->item(0, 2)->text(), "0");

    fake::link::Disconnect(3);
    Pump();
    // Four minutes after the disconnect is still under the 5-minute limit, so no balloon yet.
    g_now += 4 * 60;
    monitor->RefreshStatus();
    EXPECT_NE(monitor->balloonText(), "Terminal 192.168.0.51 desconectado há 5 min");
    // At five minutes the limit is reached. The balloon and log line appear, and the terminal's
    // row leaves the open page.
    g_now += 60;
    monitor->RefreshStatus();
    EXPECT_EQ(monitor->balloonText(), "Terminal 192.168.0.51 desconectado há 5 min");
    EXPECT_NE(ReadBytes(dir.file("tq_sgbd_log")).find("Terminal 192.168.0.51 desconectado há 5 min"), std::string::npos);
    ASSERT_EQ(window->TB_Terminais->rowCount(), 1) << "the open page follows";
    EXPECT_EQ(window->TB_Terminais->item(0, 1)->text(), "192.168.0.52");
}

// Accented greetings reach the terminal in plain letters, centred by
// characters; a greeting in Windows-1252 too.
TEST_F(MonitorTest, GreetingIsFoldedToPlainLetters)
{
    // MGreet2 holds UTF-8 bytes for ç. MGreet3 holds single Windows-1252 bytes for ç and ã. Both
    // must fold to plain letters.
    WriteSettings("DuasLinhas=1\r\nMGreet2=Consulte o pre\xC3\xA7o\r\nMGreet3=Promo\xE7\xE3o");
    WriteLayoutFile();
    Start();
    fake::ClearCalls();
    fake::link::Connect(3);
    Pump(2300);
    const std::vector<std::string> texts = fake::CallLog("LinkSendText");
    ASSERT_GE(texts.size(), 3u);
    // After folding, "Consulte o preco" is 16 characters, centred with 2 spaces on each side. The
    // ç counts as one character, not two bytes.
    EXPECT_EQ(texts[1], "LinkSendText(" + Q("  Consulte o preco  ") + ")");
    // "Promocao" is 8 characters, leaving 12 spare, 6 on each side.
    EXPECT_EQ(texts[2], "LinkSendText(" + Q("      Promocao      ") + ")");
}

TEST_F(MonitorTest, BarcodesPerTerminalEnterTimeOutAndRepeat)
{
    WriteSettings("DuasLinhas=1", "BDPath=/p.txt");
    WriteLayoutFile();
    Start();
    // Start-up loads the index before the first scan.
    EXPECT_EQ(fake::CallLog("LookupFind"), std::vector<std::string>{"LookupFind(\"\", \"/p.txt\")"});
    fake::ClearCalls();
    // Two terminals scanning at once keep their own barcodes.
    fake::link::SendChars(1, "12");
    fake::link::SendChars(2, "ab");
    fake::link::SendChars(1, "3\r");
    fake::link::SendChars(2, "c\r");
    Pump();
    std::vector<std::string> finds = fake::CallLog("LookupFind");
    ASSERT_EQ(finds.size(), 2u);
    EXPECT_EQ(finds[0], "LookupFind(\"123\", \"/p.txt\")");
    EXPECT_EQ(finds[1], "LookupFind(\"abc\", \"/p.txt\")");

    // 13 alone answers the terminal's previous barcode again.
    fake::ClearCalls();
    // A bare carriage return (byte 13) asks again for the terminal's last code, "123".
    fake::link::SendChar(1, 13);
    Pump();
    EXPECT_EQ(fake::CallLog("LookupFind"), std::vector<std::string>{"LookupFind(\"123\", \"/p.txt\")"});

    // Without Enter: answered on the fourth tick, about a second later.
    fake::ClearCalls();
    fake::link::SendChars(1, "456");
    // At 400 ms the code without Enter is still waiting. By about 1.4 s the timeout has sent it
    // for lookup.
    Pump(400);
    EXPECT_TRUE(fake::CallLog("LookupFind").empty());
    Pump(1000);
    EXPECT_EQ(fake::CallLog("LookupFind"), std::vector<std::string>{"LookupFind(\"456\", \"/p.txt\")"});
    EXPECT_FALSE(monitor->TTimeOut->isActive()) << "stopped when no barcode is pending";
    fake::ClearCalls();
    // The earlier "456" has already been answered, so "7" starts a new code instead of extending
    // it.
    fake::link::SendChars(1, "7\r");
    Pump();
    EXPECT_EQ(fake::CallLog("LookupFind"), std::vector<std::string>{"LookupFind(\"7\", \"/p.txt\")"})
        << "a character after an answer starts a new barcode";

    // Longer than 255 bytes: the first 255 are kept.
    fake::ClearCalls();
    // 300 digits are sent, and only the first 255 reach the lookup.
    fake::link::SendChars(2, std::string(300, '9') + "\r");
    Pump();
    EXPECT_EQ(fake::CallLog("LookupFind"),
              std::vector<std::string>{"LookupFind(" + Q(std::string(255, '9')) + ", \"/p.txt\")"});
}

TEST_F(MonitorTest, NothingHappensOnceTheServerStopped)
{
    WriteLayoutFile();
    Start();
    // After the server is shut down, link events are still raised by the fake, but nothing is done
    // with them: no calls, and no terminal shown.
    monitor->FormDestroy();
    EXPECT_EQ(fake::CallLog("LinkShutdown"), std::vector<std::string>{"LinkShutdown()"});
    fake::ClearCalls();
    fake::link::SendChars(4, "1\r");
    fake::link::Connect(5);
    Pump();
    EXPECT_TRUE(fake::CallLog().empty());
    EXPECT_EQ(monitor->EdtTerm->text(), "");
}

TEST_F(MonitorTest, VersionsRestartAndExit)
{
    WriteLayoutFile();
    fake::lookup::SetVersion("2.0");
    fake::link::SetVersion("1.3");
    fake::db::SetVersion("4.1");
    Start();
    // Each line pairs a program or library file with the version that part reports, using the
    // versions set on the fakes just before Start.
    EXPECT_EQ(monitor->VersionsText(),
              "DURorido.exe         -> V5.01\r\nRo_roz.dll            -> V2.0\r\nZu_doravi_ruv.dll -> V1.3\r\n"
              "Sq_access.dll       -> V4.1");

    fake::ClearCalls();
    monitor->RestartServer("250");
    // A restart stops the server, waits 6000 ms through the sleep hook, and starts again with the
    // same calls as start-up.
    EXPECT_EQ(g_sleeps, std::vector<int>{6000});
    EXPECT_EQ(fake::CallLog("Link"), (std::vector<std::string>{"LinkStopServer()", "LinkSetMaxConnectionsPerAddress(8)",
                                                               "LinkStartServer(250)",
                                                               "LinkSetNotifyWindow(window, 1024, 1025)"}));
    EXPECT_EQ(monitor->balloonText(), "Servidor Reiniciado!");
    // A port nobody could reach stops nothing: the terminals stay served.
    fake::ClearCalls();
    // An invalid port is rejected before the server is stopped, so the running server keeps
    // serving.
    monitor->RestartServer("abc");
    EXPECT_TRUE(fake::CallLog("Link").empty());
    EXPECT_EQ(monitor->balloonText(), "Porta TCP inválida: \"abc\" (use um número de 1 a 65535): o servidor não foi reiniciado");

    fake::ClearCalls();
    monitor->M_SairClick();
    EXPECT_EQ(fake::CallLog("Db"), std::vector<std::string>{"DbShutdown()"}) << "no connection open: no disconnect";
    EXPECT_EQ(monitor->balloonText(), "Encerrando o Software...");
    fake::ClearCalls();
    // An enabled disconnect button stands for an open connection, and with it exit disconnects
    // before shutting the database down.
    config->B_Desconecta->setEnabled(true);
    monitor->M_SairClick();
    EXPECT_EQ(fake::CallLog("Db"), (std::vector<std::string>{"DbDisconnect()", "DbShutdown()"}));

    // The configuration window's destruction ends the process with code 0,
    // before the main window's own destruction (and its LinkShutdown).
    fake::ClearCalls();
    // The exit hook records code 0 on the configuration window's destruction, while the monitor is
    // still alive, so its LinkShutdown has not run.
    config.reset();
    EXPECT_EQ(g_exits, std::vector<int>{0});
    EXPECT_TRUE(fake::CallLog("LinkShutdown").empty());
}

TEST_F(MonitorTest, TrayMinimiseRestoreConfigureAndHistory)
{
    WriteLayoutFile();
    Start();
    monitor->TIconDblClick();
    EXPECT_TRUE(monitor->isVisible());
    monitor->BMinimizarClick();
    Pump();
    EXPECT_FALSE(monitor->isVisible());

    // Restore reads the two-line box: 160 high with it checked, 270 without it.
    config->CBDuasLinhas->setChecked(true);
    monitor->M_RestaurarClick();
    EXPECT_TRUE(monitor->isVisible());
    EXPECT_EQ(monitor->height(), 160);
    config->CBDuasLinhas->setChecked(false);
    monitor->M_RestaurarClick();
    EXPECT_EQ(monitor->height(), 270);

    fake::link::Connect(3);
    Pump();
    monitor->CBLog->setChecked(true);
    // Showing the history widens the window from 340 to 522 and shows the history panel, which
    // already holds the earlier connect.
    EXPECT_EQ(monitor->width(), 522);
    EXPECT_FALSE(monitor->MLog->isHidden());
    EXPECT_EQ(monitor->MLog->toPlainText(), "Cliente 3 Conectou");
    monitor->CBLog->setChecked(false);
    EXPECT_EQ(monitor->width(), 340);
    EXPECT_TRUE(monitor->MLog->isHidden());

    // Configure: exactly one display box ends checked, two lines winning.
    struct Box { bool two, four, twoAfter, fourAfter; };
    // Each case gives the boxes before, then the settings and the expected boxes after. Both set
    // or both clear ends with exactly one box checked, two lines when both were set.
    for (const Box& b : {Box{true, true, true, false}, Box{false, false, false, true}, Box{false, true, false, true},
                         Box{true, false, true, false}}) {
        {
            // States the boxes' own handlers would not leave: set them quietly.
            QSignalBlocker quietTwo(config->CBDuasLinhas), quietFour(config->CBQuatroLinhas);
            config->CBDuasLinhas->setChecked(b.two);
            config->CBQuatroLinhas->setChecked(b.four);
        }
        // Showing the window refills the boxes from the settings, which the
        // boxes' handlers keep equal to them.
        Settings.DuasLinhas = b.twoAfter;
        Settings.QuatroLinhas = b.fourAfter;
        // Showing the configuration window copies the settings into the boxes, replacing whatever
        // they held.
        monitor->M_ConfigurarClick();
        EXPECT_EQ(config->CBDuasLinhas->isChecked(), b.twoAfter);
        EXPECT_EQ(config->CBQuatroLinhas->isChecked(), b.fourAfter);
        EXPECT_TRUE(config->isVisible());
        config->hide();
    }
}

TEST_F(MonitorTest, ExportNoticeFromAnotherThreadShowsTheBalloon)
{
    WriteLayoutFile();
    Start();
    // The export notice is raised on another thread. It reaches the balloon only after Pump
    // delivers it to the GUI thread.
    std::thread library([] { fake::db::FireExportNotify(); });
    library.join();
    Pump();
    EXPECT_EQ(monitor->balloonText(), "Arquivo \".txt\" Atualizado!");
    // Both notify registrations are made at start-up, in this order.
    EXPECT_EQ(fake::CallLog("DbSetExportNotify"),
              (std::vector<std::string>{"DbSetExportNotify2(proc)", "DbSetExportNotify(proc)"}));
}

TEST_F(MonitorTest, UpdateNowExportsFromTheSavedSettings)
{
    WriteSettings("DuasLinhas=1", "BDPath=/loja/p.txt",
                  "Habilitado=1\r\nC. CodBarras=cod\r\nC. Descricao=descr\r\nC. Preco=preco\r\nTimer Expor.=15");
    WriteLayoutFile();
    Start();
    fake::ClearCalls();
    monitor->BAtualizaNowClick();
    // The field map carries the three configured column names and two empty ones. "Timer
    // Expor.=15" minutes becomes 15 × 60 × 1000 = 900000 ms.
    EXPECT_EQ(fake::CallLog("Db"),
              (std::vector<std::string>{"DbSetFieldMap(0, \"cod\", \"descr\", \"preco\", \"\", \"\")",
                                        "DbExportTxt(\"\", \"/loja/p.txt\")", "DbSetExportInterval(900000)"}));
    fake::ClearCalls();
    // When the mapping is refused, only the mapping call is made: no export and no interval.
    fake::db::SetFieldMapStatus("Failure");
    monitor->BAtualizaNowClick();
    EXPECT_EQ(fake::CallLog("Db").size(), 1u) << "a refused mapping exports nothing";
}

TEST(TextFit, WidthsCountBytes)
{
    EXPECT_EQ(FitLeft("abc", 20), "abc" + std::string(17, ' '));
    EXPECT_EQ(FitLeft(std::string(25, 'x'), 20), std::string(20, 'x'));
    // 20 − 3 leaves 17 spare. The left side gets the lower half, 8, and the right side gets 9.
    EXPECT_EQ(FitCentred("abc", 20), std::string(8, ' ') + "abc" + std::string(9, ' '));
    EXPECT_EQ(FitCentred("", 20), std::string(20, ' '));
    // A text longer than the width is returned whole by the centring, while FitLeft cuts it.
    EXPECT_EQ(FitCentred(std::string(22, 'y'), 20), std::string(22, 'y'));
    // The tab, each of the two bytes of ç, and byte 0x7f each become a space. Printable ASCII such
    // as ~ is kept.
    EXPECT_EQ(MakePrintable("a\tb\xC3\xA7~\x7f"), "a b  ~ ");
}

TEST(Processes, CountsByProgramFileNameInAnyCase)
{
    using namespace std::string_literals;
    TempDir proc;
    // A process as /proc shows it to any user: its command line (argv[0]
    // and the arguments, each ended by a zero byte) and its kernel name.
    auto process = [&](const std::string& pid, const std::string& cmdline, const std::string& comm) {
        std::filesystem::create_directory(proc.file(pid));
        WriteBytes(proc.file(pid + "/cmdline"), cmdline);
        WriteBytes(proc.file(pid + "/comm"), comm + "\n");
    };
    process("10", "/opt/loja/DURorido\0"s, "DURorido");
    process("11", "./durorido.exe\0--x\0"s, "durorido.exe");
    process("12", "/usr/bin/bash\0DURorido\0"s, "bash");
    process("13", "", "DURorido");  // a zombie: no command line
    // ".EXE.bak" is a different file name, so this process is not counted.
    process("14", "/opt/DURorido.EXE.bak\0"s, "DURorido.EXE.ba");
    process("15", "/" + std::string(300, 'p') + "/DURorido" + std::string(1, '\0'), "DURorido");
    process("16", "/usr/bin/less\0/opt/DURorido\0"s, "less");
    // A directory with no files, like the real "self" entry, must not disturb the count.
    std::filesystem::create_directory(proc.file("self"));
    // Only argv[0]'s file name is compared, in any case, with or without ".exe". Processes 12 and
    // 16 have DURorido only in a later argument, so they do not count. Process 13 has no command
    // line and is matched by its kernel name.
    EXPECT_EQ(CountProcesses("DURorido.EXE", proc.path()), 4) << "10, 11, 13 and 15, whose path is longer than 259";
    EXPECT_EQ(CountProcesses("bash", proc.path()), 1);
    // Without a root path the real process list is read, and the program is not running during the
    // tests.
    EXPECT_EQ(CountProcesses("DURorido.EXE"), 0) << "no such process runs during the tests";
}

}  // namespace

int main(int argc, char** argv)
{
    // The widgets need a QApplication, so it exists before any test builds a window and lives
    // until every test has run.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
