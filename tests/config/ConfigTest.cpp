// The configuration and test windows offscreen, against the recording fakes,
// with modal boxes and file dialogs answered by the test.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QShowEvent>
#include <QTimer>
#include <QtTest/qtestspontaneevent.h>
#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <memory>
#include <thread>

#include "ActivityLog.h"
#include "FakeLibs.h"
#include "FakePlatform.h"
#include "Platform.h"
#include "Settings.h"
#include "TempDir.h"
#include "U_Configuracoes.h"
#include "U_DURorido.h"
#include "U_Teste.h"

using testsupport::ReadBytes;
using testsupport::TempDir;
using testsupport::WriteBytes;

namespace {

// Folder the program is told it lives in; SetUp points it at each test's temporary directory, so
// every file the windows read or write lands there.
std::string g_folder;
// Installed as AppFolderSource, so the code under test asks for the folder on each use and picks
// up the current test's value.
std::string TestFolder() { return g_folder; }
// Exit codes the code under test asked for, collected through platform::ExitProcess instead of
// ending the test run.
std::vector<int> g_exits;
void RecordExit(int code) { g_exits.push_back(code); }
void NoSleep(int) {}
// Paths the two file dialogs return; an empty value is what the code gets on a cancelled dialog,
// as ChoosingTheTxtFile uses.
QString g_openAnswer, g_saveAnswer;
// Counts of dialog calls, so a test can prove a dialog never appeared (ExportByButton expects no
// save dialog when the mapping is refused).
int g_openAsked = 0, g_saveAsked = 0;
// Replaces the open-file dialog and also checks the title the code passes to it.
QString AnswerOpen(QWidget*, const QString& title, const QString&)
{
    ++g_openAsked;
    EXPECT_EQ(title, "Escolha um arquivo");
    return g_openAnswer;
}
// Replaces the save dialog; its title and filter are not checked.
QString AnswerSave(QWidget*, const QString&, const QString&)
{
    ++g_saveAsked;
    return g_saveAnswer;
}
// Paths handed to the desktop viewer, in the order they were opened.
std::vector<QString> g_opened;
void RecordOpen(const QString& path) { g_opened.push_back(path); }

// Answers the modal boxes that the next call shows, in order, and keeps
// their texts.
class BoxAnswerer {
public:
    // Polling starts in the constructor, so the object must exist before the call that opens the
    // boxes; the box's own modal loop runs events, which lets the timer fire while the code under
    // test is blocked in it. Destroying the object stops the timer, which is why tests put it in
    // its own braces.
    explicit BoxAnswerer(std::vector<QMessageBox::StandardButton> answers) : answers_(std::move(answers))
    {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            // Every 5 ms, only a QMessageBox that is the active modal widget is considered, so
            // other windows the code shows are ignored.
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // Once every answer is spent, later boxes are neither recorded nor clicked.
            if (!box || answered_ >= answers_.size())
                return;
            // The text is kept before the click, so texts has one entry per answered box, in the
            // order the boxes came.
            texts.push_back(box->text());
            // Each answer must be a button the box actually offers, since the result of button()
            // is clicked directly.
            box->button(answers_[answered_++])->click();
        });
        timer_.start();
    }
    // Read by the test while the object is still in scope; one entry per answered box.
    std::vector<QString> texts;

private:
    std::vector<QMessageBox::StandardButton> answers_;
    // Index of the next answer to give; advances only when a box is answered.
    std::size_t answered_ = 0;
    // Owned by value, so destroying the BoxAnswerer stops the polling.
    QTimer timer_;
};

// Delivers posted events, then runs what is pending, so queued signals and notifications posted
// from other threads reach the windows before the test checks them.
void Pump()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// Each test gets a fresh temporary folder made the current directory, reset fakes and settings,
// platform hooks aimed at the recorders above, and a fresh ro_roz.ini; the windows exist only
// after Start().
class ConfigTest : public ::testing::Test {
protected:
    // dir is declared before cwd, so it is constructed first and its path is valid when the guard
    // is built.
    ConfigTest() : cwd(dir.path()) {}
    // Also called by hand inside LayoutFileSurvivesAnOkOfSomethingElse's loop, so it must reset
    // every global it touches.
    void SetUp() override
    {
        fake::Reset();
        // The global settings go back to defaults so values read by an earlier test cannot leak
        // into this one.
        Settings = SettingsState{};
        activity_log_testing::Reset();
        g_folder = dir.folder();
        g_exits.clear();
        g_opened.clear();
        g_openAsked = g_saveAsked = 0;
        g_openAnswer.clear();
        g_saveAnswer.clear();
        // The hooks take functions, so the per-test values live in the globals above and are read
        // on each call.
        AppFolderSource = &TestFolder;
        platform::ExitProcess = &RecordExit;
        platform::Sleep = &NoSleep;
        platform::ChooseOpenFile = &AnswerOpen;
        platform::ChooseSaveFile = &AnswerSave;
        platform::OpenDocument = &RecordOpen;
        // The boxes are real here, answered by the tests.
        platform::ShowBox = &platform::ExecBox;
        // Each test starts from this layout file; OkWritesBothFilesAndAsksToRestart compares
        // against what Ok makes of it.
        WriteBytes(dir.file("ro_roz.ini"), "13'0'\r\n'\r\n'\r\n\r\n");
    }
    // Windows go in reverse order of creation: config was built with monitor's pointer and monitor
    // was handed config, so monitor must outlive both.
    void TearDown() override
    {
        teste.reset();
        config.reset();
        monitor.reset();
    }
    // Writes DURorido.ini with port 250 and M.Padrao=1 fixed; callers add lines to the display,
    // TXT and SQL sections, joined with \r\n. It is called before Start, because the windows read
    // the file when they are built (port 250 shows right after Start).
    void Settings_(const std::string& extraSql = "", const std::string& txt = "", const std::string& display = "DuasLinhas=1")
    {
        WriteBytes(dir.file("DURorido.ini"), "[SERVER]\r\nPorta=250\r\n[DISPLAY]\r\nM.Padrao=1\r\n" + display +
                                                 "\r\n[BANCO TXT]\r\n" + txt + "\r\n[BANCO SQL]\r\n" + extraSql + "\r\n");
    }
    // Order matters: the monitor first, the configuration window given the monitor, the back link
    // through SetConfiguracoes, then the test window; Pump lets anything queued during
    // construction run before the test checks.
    void Start()
    {
        monitor = std::make_unique<TF_Monitor>();
        config = std::make_unique<TF_Configuracoes>(monitor.get());
        monitor->SetConfiguracoes(config.get());
        teste = std::make_unique<TF_Teste>();
        Pump();
    }

    testsupport::FakePlatform platform_;
    TempDir dir;
    testsupport::CurrentDirGuard cwd;
    // Held by pointer so TearDown can destroy the windows in a chosen order and the looped test
    // can build them again.
    std::unique_ptr<TF_Monitor> monitor;
    std::unique_ptr<TF_Configuracoes> config;
    std::unique_ptr<TF_Teste> teste;
};

TEST_F(ConfigTest, SettingsToWindowAndBack)
{
    // User name and password are stored scrambled with their keys; the window shows them plain, so
    // reading unscrambles them. Connection type 2 comes up as the "SQLite" entry.
    Settings_("Tipo Conexao=2\r\nUsuario=" + ScrambleText(UserNameKey(), "ana") + "\r\nSenha=" +
              ScrambleText(PasswordKey(), "s3nha") + "\r\nTabela=loja.produtos\r\nTimer Expor.=15\r\nC. Preco=preco",
              "BDPath=/loja/p.txt", "DuasLinhas=0\r\nQuatroLinhas=1");
    Start();
    EXPECT_EQ(config->windowTitle(), "Configurações");
    EXPECT_EQ(config->E_ZAVAVPort->text(), "250");
    EXPECT_FALSE(config->CBDuasLinhas->isChecked());
    EXPECT_TRUE(config->CBQuatroLinhas->isChecked());
    EXPECT_TRUE(config->CB_4Linhas->isChecked()) << "the four-line display selects the four-line export";
    EXPECT_TRUE(config->ChkMsg->isChecked());
    EXPECT_EQ(config->E_DLinha1->text(), "  Passe o Produto");
    EXPECT_EQ(config->ETXTPath->text(), "/loja/p.txt");
    EXPECT_EQ(config->CB_ConnectionType->currentText(), "SQLite");
    EXPECT_EQ(config->E_UserName->text(), "ana");
    EXPECT_EQ(config->E_Password->text(), "s3nha");
    EXPECT_EQ(config->E_Password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(config->E_Timer->text(), "15");
    EXPECT_EQ(config->E_Preco->text(), "preco");
    EXPECT_TRUE(config->LInfo->isHidden());
    EXPECT_FALSE(config->B_Exporta->isEnabled());
    EXPECT_EQ(config->LTXT->text(), "Modo: Banco TXT");
    // Only the prefix and the absence of a loopback address are checked, since the machine's
    // address varies.
    EXPECT_NE(config->L_IP->text().indexOf("IP do Computador: "), -1);
    EXPECT_EQ(config->L_IP->text().indexOf("127."), -1) << "not a loopback address";

    // A type of -1 clears the selection; an out-of-range 7 leaves it alone, which is why index 1
    // is set first, to have something visible to keep.
    Settings.TipoConexao = -1;
    config->SqlSettingsToWindow();
    EXPECT_EQ(config->CB_ConnectionType->currentIndex(), -1);
    config->CB_ConnectionType->setCurrentIndex(1);
    Settings.TipoConexao = 7;
    config->SqlSettingsToWindow();
    EXPECT_EQ(config->CB_ConnectionType->currentIndex(), 1) << "out of range leaves the selection";

    // WindowToSettings copies the fields back; the settings keep the password in plain text.
    config->E_ZAVAVPort->setText("2500");
    config->E_Password->setText("nova senha");
    // No selection goes back as -1.
    config->CB_ConnectionType->setCurrentIndex(-1);
    config->WindowToSettings();
    EXPECT_EQ(Settings.Porta, "2500");
    EXPECT_EQ(Settings.Senha, "nova senha");
    EXPECT_EQ(Settings.TipoConexao, -1);
}

TEST_F(ConfigTest, OkWritesBothFilesAndAsksToRestart)
{
    Settings_();
    Start();
    // Shown first so the hiding done by Ok can be checked.
    config->show();
    // One click sets AlignMark to "-", which is written before the size on the layout file's first
    // line: with size 13 and an emptied pad field the line becomes -13' ', the empty pad turning
    // into one space (also put back in the field).
    config->B_AlignClick();
    config->E_SizeBC->setText("13");
    config->E_PadBC->clear();
    config->E_ZAVAVPort->setText("2600");
    // Cleared so the call log holds only what Ok does.
    fake::ClearCalls();
    {
        BoxAnswerer answers({QMessageBox::Yes});
        config->BB_OkClick();
        ASSERT_EQ(answers.texts.size(), 1u);
        EXPECT_EQ(answers.texts[0], "As Configurações do Software foram Alteradas\nDeseja Reiniciar o Servidor para que "
                                    "as alterações sejam aplicadas para os terminais?");
    }
    EXPECT_EQ(ReadBytes(dir.file("ro_roz.ini")), "-13' '\r\n'\r\n'\r\n\r\n");
    EXPECT_EQ(config->E_PadBC->text(), " ");
    EXPECT_NE(ReadBytes(dir.file("DURorido.ini")).find("Porta=2600\r\n"), std::string::npos);
    // Answering Yes restarts the server on the new port 2600.
    EXPECT_EQ(fake::CallLog("LinkStart"), std::vector<std::string>{"LinkStartServer(2600)"});
    EXPECT_FALSE(config->isVisible());

    config->show();
    config->E_ZAVAVPort->setText("2700");
    fake::ClearCalls();
    {
        // With No both files are still saved, but no Link call is made.
        BoxAnswerer answers({QMessageBox::No});
        config->BB_OkClick();
    }
    EXPECT_NE(ReadBytes(dir.file("DURorido.ini")).find("Porta=2700\r\n"), std::string::npos) << "saved anyway";
    EXPECT_TRUE(fake::CallLog("Link").empty()) << "no restart";
}

TEST_F(ConfigTest, UnwritableLayoutFileStopsOk)
{
    Settings_();
    Start();
    // A directory with the file's name makes writing the layout file fail.
    std::filesystem::remove(dir.file("ro_roz.ini"));
    std::filesystem::create_directory(dir.file("ro_roz.ini"));
    const std::string before = ReadBytes(dir.file("DURorido.ini"));
    config->show();
    config->CBDuasLinhas->setChecked(false);  // marks the window modified
    config->E_ZAVAVPort->setText("9999");
    // One box is expected: the error, and no restart question.
    BoxAnswerer answers({QMessageBox::Ok});
    config->BB_OkClick();
    ASSERT_EQ(answers.texts.size(), 1u);
    EXPECT_TRUE(answers.texts[0].startsWith("Não foi possível gravar o arquivo \"ro_roz.ini\""));
    // The settings file is byte-for-byte unchanged, so Ok stops before writing it.
    EXPECT_EQ(ReadBytes(dir.file("DURorido.ini")), before);
    EXPECT_TRUE(config->isVisible());
    // The window stays open and still marked modified.
    EXPECT_EQ(config->windowTitle(), "Configurações - Modificado");
}

TEST_F(ConfigTest, LayoutFileSurvivesAnOkOfSomethingElse)
{
    struct Case {
        const char* layout;  // the first three lines of ro_roz.ini
        bool fixed;
    };
    // Each case pairs a layout with whether the window should show it as fixed-width.
    for (const Case& c : {Case{"-8'0'\r\n20'\r\n10'\r\n", true}, Case{"13'0'\r\n'\r\n'\r\n", false},
                          Case{"6'X'\r\n25'\r\n9'\r\n", true}, Case{"' '\r\n'\r\n'\r\n", false}}) {
        // SetUp and TearDown are run by hand for each case, since the fixture runs them only once
        // around the whole test.
        SetUp();
        Settings_("", "BDPath=/loja/p.txt");
        // The TXT path follows the three layout lines and matches the BDPath in the settings.
        WriteBytes(dir.file("ro_roz.ini"), std::string(c.layout) + "/loja/p.txt\r\n");
        Start();
        // Opened through the monitor's menu, so the window fills itself from the files as it would
        // for a user.
        monitor->M_ConfigurarClick();
        EXPECT_EQ(config->R_Fixo->isChecked(), c.fixed) << c.layout;
        EXPECT_EQ(config->E_Desc->isHidden(), !c.fixed) << c.layout;
        // Only the port changes; the layout file must come back byte for byte, whatever layout it
        // held.
        config->E_ZAVAVPort->setText("2600");
        {
            BoxAnswerer answers({QMessageBox::No});
            config->BB_OkClick();
        }
        EXPECT_EQ(ReadBytes(dir.file("ro_roz.ini")), std::string(c.layout) + "/loja/p.txt\r\n");
        EXPECT_NE(ReadBytes(dir.file("DURorido.ini")).find("Porta=2600\r\n"), std::string::npos);
        // Destroys the windows before the next case's SetUp rebuilds everything.
        TearDown();
    }
}

TEST_F(ConfigTest, FailedSaveIsReportedAndKeepsTheWindow)
{
    Settings_();
    Start();
    const std::string before = ReadBytes(dir.file("DURorido.ini"));
    monitor->M_ConfigurarClick();
    config->E_ZAVAVPort->setText("9999");
    fake::ClearCalls();
    // A file-size limit stands in for a full disk: ro_roz.ini fits under
    // it, the settings file does not.
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    // Only the soft limit is lowered, and the saved limits are put back right after Ok.
    rlimit small = old;
    small.rlim_cur = 150;
    ::setrlimit(RLIMIT_FSIZE, &small);
    std::vector<QString> texts;
    {
        // Yes is queued as well: should a restart question follow the error, it would be answered
        // and counted, and the size check below would fail instead of the test hanging.
        BoxAnswerer answers({QMessageBox::Ok, QMessageBox::Yes});
        config->BB_OkClick();
        // Copied out because the answerer is destroyed at the closing brace.
        texts = answers.texts;
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, SIG_DFL);
    ASSERT_EQ(texts.size(), 1u) << "the error, and no restart question";
    // The message names the full path and the system's error text, then says nothing was saved.
    EXPECT_EQ(texts[0].toStdString(), "Não foi possível gravar o arquivo \"" + dir.file("DURorido.ini") +
                                          "\": File too large\nAs configurações não foram salvas.");
    // The old file is byte-identical, so the failed write did not truncate it.
    EXPECT_EQ(ReadBytes(dir.file("DURorido.ini")), before) << "the old file is whole";
    EXPECT_TRUE(config->isVisible());
    // What was typed is kept and the window stays modified, and no restart is made.
    EXPECT_EQ(config->E_ZAVAVPort->text(), "9999");
    EXPECT_EQ(config->windowTitle(), "Configurações - Modificado");
    EXPECT_TRUE(fake::CallLog("Link").empty());
}

TEST_F(ConfigTest, RestoreByTheWindowSystemKeepsWhatWasTyped)
{
    Settings_();
    Start();
    monitor->M_ConfigurarClick();
    config->E_ZAVAVPort->setText("9999");
    config->ChkMsg->setChecked(false);  // marks the window modified
    // What a restore after minimising delivers: a show event from the
    // window system.
    QShowEvent restored;
    // Marked spontaneous, as events from the window system are; the window refills only on its own
    // showing, not on this one.
    QSpontaneKeyEvent::setSpontaneous(&restored);
    // Delivered directly to the window, without the event queue.
    QApplication::instance()->notify(config.get(), &restored);
    EXPECT_EQ(config->E_ZAVAVPort->text(), "9999");
    EXPECT_EQ(config->windowTitle(), "Configurações - Modificado");

    // The program's own showing starts afresh.
    config->hide();
    // Showing through the menu refills from the settings: the file's port and an unmarked title.
    monitor->M_ConfigurarClick();
    EXPECT_EQ(config->E_ZAVAVPort->text(), "250");
    EXPECT_EQ(config->windowTitle(), "Configurações");
}

TEST_F(ConfigTest, LeavingAsksOnlyWhenModified)
{
    Settings_();
    Start();
    config->show();
    config->E_ZAVAVPort->setText("1");  // typing does not mark
    // Nothing marked, so it closes without a box.
    config->BB_SairClick();
    EXPECT_FALSE(config->isVisible());

    config->show();
    EXPECT_EQ(config->E_ZAVAVPort->text(), "250") << "showing refills from the settings";
    // Ticking a checkbox marks the window, unlike typing.
    config->ChkMsg->setChecked(false);
    {
        // No keeps the window open; Yes below lets it close.
        BoxAnswerer answers({QMessageBox::No});
        config->BB_SairClick();
        ASSERT_EQ(answers.texts.size(), 1u);
        EXPECT_EQ(answers.texts[0], "As Configurações do Software foram Alteradas\nDeseja Sair sem salvar as Alterações?");
    }
    EXPECT_TRUE(config->isVisible());
    {
        BoxAnswerer answers({QMessageBox::Yes});
        config->BB_SairClick();
    }
    EXPECT_FALSE(config->isVisible());
}

TEST_F(ConfigTest, DisplayGreetingAlignmentAndLayout)
{
    Settings_("", "", "DuasLinhas=1");
    Start();
    config->ChkMsg->setChecked(false);
    // The two- and four-line boxes work as a pair, and the four-line export box follows the
    // four-line display; the settings change at once, without Ok.
    config->CBDuasLinhas->setChecked(false);
    EXPECT_TRUE(config->CBQuatroLinhas->isChecked());
    EXPECT_TRUE(config->CB_4Linhas->isChecked());
    EXPECT_TRUE(config->L_Line3->isEnabled());
    EXPECT_FALSE(Settings.DuasLinhas);
    EXPECT_TRUE(Settings.QuatroLinhas);
    EXPECT_TRUE(config->E_DLinha3->isEnabled()) << "four lines without the standard greeting";
    EXPECT_EQ(config->windowTitle(), "Configurações - Modificado");

    config->CBQuatroLinhas->setChecked(false);
    EXPECT_TRUE(config->CBDuasLinhas->isChecked());
    EXPECT_FALSE(config->CB_4Linhas->isChecked());
    EXPECT_FALSE(config->E_DLinha3->isEnabled());
    EXPECT_TRUE(Settings.DuasLinhas);

    config->E_DLinha2->setText("linha dois");
    config->E_DLinha3->setText("tres");
    config->ChkMsg->setChecked(true);
    EXPECT_EQ(config->E_DLinha1->text(), "  Passe o Produto");
    EXPECT_EQ(config->E_DLinha2->text(), "");
    EXPECT_EQ(Settings.MGreet1, "  Passe o Produto");
    EXPECT_EQ(Settings.MGreet3, "tres") << "lines 3 and 4 keep what they hold";
    EXPECT_FALSE(config->E_DLinha1->isEnabled());

    // The button toggles between the two alignments; AlignMark is what the layout file's first
    // line is prefixed with.
    config->B_AlignClick();
    EXPECT_EQ(config->B_Align->text(), "<");
    EXPECT_EQ(config->L_Align->text(), "a Esquerda");
    EXPECT_EQ(config->AlignMark, "-");
    config->B_AlignClick();
    EXPECT_EQ(config->B_Align->text(), ">");
    EXPECT_EQ(config->AlignMark, "");

    // click() is used rather than setChecked so the click handlers run: fixed shows the width
    // field, delimited hides it and empties the widths.
    config->R_Fixo->click();
    EXPECT_FALSE(config->E_Desc->isHidden());
    config->E_Desc->setText("30");
    config->R_Del->click();
    EXPECT_TRUE(config->E_Desc->isHidden());
    config->R_Fixo->click();
    EXPECT_EQ(config->E_Desc->text(), "") << "the delimited layout emptied the widths";
}

TEST_F(ConfigTest, ChoosingTheTxtFile)
{
    Settings_();
    Start();
    // The tray icon name changes from DUDARU to ROVOZ once a TXT file is chosen.
    EXPECT_EQ(monitor->trayIconName(), "DUDARU");
    WriteBytes(dir.file("produtos.txt"), "1;a;b\r\n");
    // The dialog returns a .csv path; the code swaps the extension for .txt and uses the existing
    // produtos.txt.
    g_openAnswer = QString::fromStdString(dir.file("produtos.csv"));
    config->BProcuraTXTClick();
    EXPECT_EQ(Settings.BDPath, dir.file("produtos.txt")) << "the extension is made .txt";
    EXPECT_EQ(config->ETXTPath->text().toStdString(), dir.file("produtos.txt"));
    EXPECT_EQ(monitor->trayIconName(), "ROVOZ");
    EXPECT_EQ(config->LTXT->text(), "Modo: Banco TXT");
    EXPECT_EQ(monitor->Label2->text(), "Banco de dados TXT");
    EXPECT_EQ(config->windowTitle(), "Configurações - Modificado");

    // A name with no extension becomes novo.txt; as that file does not exist, the code creates it
    // holding "1" and warns that it is empty.
    g_openAnswer = QString::fromStdString(dir.file("novo"));
    {
        BoxAnswerer answers({QMessageBox::Ok});
        config->BProcuraTXTClick();
        ASSERT_EQ(answers.texts.size(), 1u);
        EXPECT_EQ(answers.texts[0], "O arquivo de dados esta vazio\nConfigure o Banco de Dados");
    }
    EXPECT_EQ(ReadBytes(dir.file("novo.txt")), "1");
    EXPECT_EQ(Settings.BDPath, dir.file("novo.txt"));

    // Cancelling changes nothing at all.
    config->FormShow();
    // An empty answer is a cancel: the path stays, nothing is marked, and no file named from an
    // empty name is created.
    g_openAnswer.clear();
    config->BProcuraTXTClick();
    EXPECT_EQ(Settings.BDPath, dir.file("novo.txt"));
    EXPECT_EQ(config->windowTitle(), "Configurações");
    EXPECT_FALSE(std::filesystem::exists(dir.file(".txt")));
}

TEST_F(ConfigTest, TestWindowLooksUpByHand)
{
    Settings_();
    Start();
    {
        BoxAnswerer answers({QMessageBox::Ok});
        // Without a data file the test window refuses with a box and stays hidden.
        config->BB_TesteClick();
        ASSERT_EQ(answers.texts.size(), 1u);
        EXPECT_EQ(answers.texts[0], "Selecione um arquivo de Banco de Dados");
    }
    EXPECT_FALSE(teste->isVisible());

    Settings.BDPath = "/loja/p.txt";
    config->BB_TesteClick();
    EXPECT_TRUE(teste->isVisible());
    // 170 high with the two-line display and the info rows hidden; unticking two lines gives 245
    // and shows them.
    EXPECT_EQ(teste->height(), 170);
    EXPECT_TRUE(teste->EdtInfo01->isHidden());
    config->CBDuasLinhas->setChecked(false);
    config->BB_TesteClick();
    EXPECT_EQ(teste->height(), 245);
    EXPECT_FALSE(teste->EdtInfo01->isHidden());

    // The fake returns this record for the code; the record's code replaces what was typed, and
    // the description, with its tab and accented letters, is shown as returned.
    fake::lookup::AddProduct("12345678905", {"0012345678905", "Caf\xC3\xA9\tPil\xC3\xA3o", "R$ 1,00", "l3", "l4"});
    teste->EdtCodBarra->setText("12345678905");
    teste->B_TesteClick();
    EXPECT_EQ(teste->EdtCodBarra->text(), "0012345678905");
    EXPECT_EQ(teste->EdtDesc->text(), "Café\tPilão") << "shown as returned";
    EXPECT_EQ(teste->EdtInfo02->text(), "l4");
    // The lookup gets the typed code and the settings' data file.
    EXPECT_EQ(fake::CallLog("LookupFind").back(), "LookupFind(\"12345678905\", \"/loja/p.txt\")");

    // An unknown code keeps what was typed, shows the placeholder description and "Não
    // encontrado", and empties the info lines.
    teste->EdtCodBarra->setText("999");
    teste->B_TesteClick();
    EXPECT_EQ(teste->EdtCodBarra->text(), "999");
    EXPECT_EQ(teste->EdtDesc->text(), "Produto");
    EXPECT_EQ(teste->EdtPreco->text(), "Não encontrado");
    EXPECT_EQ(teste->EdtInfo01->text(), "");
}

TEST_F(ConfigTest, ConnectDisconnectAndMapping)
{
    Settings_();
    Start();
    // With no type chosen, ConnectSql stops with a box and never calls DbConnect.
    config->CB_ConnectionType->setCurrentIndex(-1);
    {
        BoxAnswerer answers({QMessageBox::Ok});
        config->ConnectSql();
        ASSERT_EQ(answers.texts.size(), 1u);
        EXPECT_EQ(answers.texts[0], "Escolha o tipo de conexão");
    }
    EXPECT_TRUE(fake::CallLog("DbConnect").empty());

    // Type 0 fills port 5432 and locks the field; type 1 unlocks it and keeps the value.
    config->CB_ConnectionType->setCurrentIndex(0);
    EXPECT_EQ(config->E_ServerPort->text(), "5432");
    EXPECT_FALSE(config->E_ServerPort->isEnabled());
    config->CB_ConnectionType->setCurrentIndex(1);
    EXPECT_TRUE(config->E_ServerPort->isEnabled());
    EXPECT_EQ(config->E_ServerPort->text(), "5432");

    struct Code { int32_t code; const char* text; QColor colour; };
    // Each non-zero connect result shows its own text and colour and leaves the window
    // disconnected: no disconnect button, no columns.
    for (const Code& c : {Code{-1, "CONNECION_ERROR", QColor(255, 0, 0)}, Code{-2, "QUERY_ERROR", QColor(255, 0, 0)},
                          Code{1, "CONNECTION_EXIST", QColor(0, 0, 255)}}) {
        fake::db::SetConnectResult(c.code);
        config->ConnectSql();
        EXPECT_EQ(config->LInfo->text(), c.text);
        EXPECT_EQ(config->LInfo->palette().color(QPalette::WindowText), c.colour);
        EXPECT_FALSE(config->B_Desconecta->isEnabled());
        EXPECT_EQ(config->List_Campos->count(), 0);
    }

    config->E_TableName->setText("loja.produtos");
    config->E_Password->setText("segredo");
    fake::ClearCalls();
    fake::db::SetConnectResult(0);
    fake::db::SetFieldNames({"codigo", "descricao", "preco", "promo"});
    config->B_ConectaClick();
    // Parameter 0 is the type index as text ("1", chosen above), 2 the password and 6 the table.
    EXPECT_EQ(fake::CallLog("DbSetParam")[0], "DbSetParam(0, \"1\")");
    EXPECT_EQ(fake::CallLog("DbSetParam")[2], "DbSetParam(2, \"segredo\")");
    EXPECT_EQ(fake::CallLog("DbSetParam")[6], "DbSetParam(6, \"loja.produtos\")");
    EXPECT_EQ(config->LInfo->text(), "CONECTED");
    EXPECT_EQ(config->LInfo->palette().color(QPalette::WindowText), QColor(0, 128, 0));
    EXPECT_TRUE(config->B_Desconecta->isEnabled());
    EXPECT_FALSE(config->B_Conecta->isEnabled());
    EXPECT_EQ(config->List_Campos->count(), 4);
    EXPECT_TRUE(Settings.SqlHabilitado);
    // The dataset bound is the window's own vDataSet.
    EXPECT_EQ(fake::db::BoundDataSet(), &config->vDataSet);

    // Popup and mapping.
    config->List_Campos->setCurrentRow(-1);
    config->PopupPopup();
    EXPECT_FALSE(config->CodBarras->isEnabled());
    {
        BoxAnswerer answers({QMessageBox::Ok});
        config->CodBarrasClick();
        ASSERT_EQ(answers.texts.size(), 1u);
        EXPECT_EQ(answers.texts[0], "Selecionar um campo valido");
    }
    config->List_Campos->setCurrentRow(0);
    config->CB_4Linhas->setChecked(false);
    config->PopupPopup();
    EXPECT_TRUE(config->CodBarras->isEnabled());
    EXPECT_FALSE(config->DispLinha31->isEnabled());
    config->CodBarrasClick();
    EXPECT_EQ(config->E_CodBarras->text(), "codigo");
    // Mapping the same column to the description clears the barcode target: a column maps to one
    // target only.
    config->DescrioClick();
    EXPECT_EQ(config->E_Descricao->text(), "codigo");
    EXPECT_EQ(config->E_CodBarras->text(), "") << "a column maps to one target only";

    Settings.BDPath = "/loja/p.txt";
    fake::ClearCalls();
    // Disconnecting calls only DbDisconnect, clears BDPath, turns TXT mode on and puts the tray
    // icon back.
    config->B_DesconectaClick();
    EXPECT_EQ(fake::CallLog("Db"), std::vector<std::string>{"DbDisconnect()"});
    EXPECT_EQ(config->LInfo->text(), "DISCONNECTED");
    EXPECT_EQ(config->List_Campos->count(), 0);
    EXPECT_EQ(Settings.BDPath, "");
    EXPECT_TRUE(Settings.TxtHabilitado);
    EXPECT_EQ(monitor->trayIconName(), "DUDARU");
    // The fake still answers 0 and four names; the count of 4, not 8, shows the list is emptied
    // before refilling.
    config->B_ConectaClick();
    EXPECT_EQ(config->List_Campos->count(), 4) << "connecting again lists the columns once more";
}

TEST_F(ConfigTest, ExportByButton)
{
    Settings_();
    Start();
    fake::db::SetConnectResult(0);
    config->CB_ConnectionType->setCurrentIndex(0);
    config->ConnectSql();
    config->E_CodBarras->setText("codigo");
    config->E_Descricao->setText("descricao");
    config->E_Preco->setText("preco");
    config->E_Timer->setText("15");

    // A refused mapping shows a box before any save dialog and leaves the separator as it was.
    fake::db::SetFieldMapStatus("Failure");
    {
        BoxAnswerer answers({QMessageBox::Ok});
        config->B_ExportaClick();
        ASSERT_EQ(answers.texts.size(), 1u);
        EXPECT_EQ(answers.texts[0], "Erro - Campos não podem estar em branco");
    }
    EXPECT_EQ(g_saveAsked, 0);
    EXPECT_EQ(config->ExportSeparator, "");

    fake::db::SetFieldMapStatus("OK");
    // The title is reset so the marking by the next click can be seen.
    config->setWindowTitle("Configurações");
    g_saveAnswer.clear();
    // A cancelled save still sets the separator and marks the window, but exports nothing.
    config->B_ExportaClick();
    EXPECT_EQ(g_saveAsked, 1);
    EXPECT_EQ(config->ExportSeparator, ";");
    EXPECT_EQ(config->windowTitle(), "Configurações - Modificado");
    EXPECT_TRUE(fake::CallLog("DbExportTxt").empty());

    g_saveAnswer = QString::fromStdString(dir.file("saida.dat"));
    // A failed export keeps BDPath and the TXT mode, reports on the monitor's status line and sets
    // no repeat interval.
    fake::db::SetExportResult(false, "disco cheio");
    {
        BoxAnswerer answers({QMessageBox::Ok});
        config->B_ExportaClick();
        ASSERT_EQ(answers.texts.size(), 1u);
        EXPECT_EQ(answers.texts[0], "Erro - Exportar .txt");
    }
    // The terminals keep reading the file they had: the target was never written.
    EXPECT_EQ(Settings.BDPath, "");
    EXPECT_EQ(config->ETXTPath->text(), "");
    EXPECT_EQ(config->LTXT->text(), "Modo: Banco TXT");
    EXPECT_EQ(monitor->trayIconName(), "DUDARU");
    EXPECT_EQ(monitor->StatusText(), "Exportação do banco de dados falhou: disco cheio");
    EXPECT_TRUE(fake::CallLog("DbSetExportInterval").empty());

    fake::ClearCalls();
    // On success the calls run map, export, interval: the .dat name becomes .txt, and 15 minutes
    // give 15 × 60 × 1000 = 900000 ms; the map's first argument is 0 here with the four-line
    // export unticked.
    fake::db::SetExportResult(true, "3 produtos exportados");
    config->CB_Visualiza->setChecked(true);
    config->B_ExportaClick();
    EXPECT_EQ(fake::CallLog("Db"),
              (std::vector<std::string>{"DbSetFieldMap(0, \"codigo\", \"descricao\", \"preco\", \"\", \"\")",
                                        "DbExportTxt(\";\", " + fake::Quote(dir.file("saida.txt")) + ")",
                                        "DbSetExportInterval(900000)"}));
    EXPECT_EQ(fake::CallLog("LookupFind"), std::vector<std::string>{"LookupFind(\"\", " + fake::Quote(dir.file("saida.txt")) + ")"})
        << "the new file's index is loaded before any scan";
    // After the export the barcode size field reads 13.
    EXPECT_EQ(config->E_SizeBC->text(), "13");
    EXPECT_EQ(config->LTXT->text(), "Banco TXT exportado de SQL");
    EXPECT_FALSE(config->ETXTPath->isEnabled());
    EXPECT_EQ(monitor->Label2->text(), "Banco de dados SQL");
    EXPECT_EQ(g_opened, std::vector<QString>{QString::fromStdString(dir.file("saida.txt"))})
        << "the exported file opens in the desktop's viewer";

    fake::ClearCalls();
    config->E_Timer->setText("40000");  // 2,400,000,000 ms does not fit 32 bits
    config->B_ExportaClick();
    // The result is clamped to the 32-bit maximum, 2147483647; text that is not a number gives 0.
    EXPECT_EQ(fake::CallLog("DbSetExportInterval"), std::vector<std::string>{"DbSetExportInterval(2147483647)"});
    EXPECT_EQ(IntervalMilliseconds("abc"), 0);
}

// Exports that fail or are refused are said: a balloon when a streak of
// failures starts, a log line for each new reason, the monitor's status
// text until an export succeeds again.
TEST_F(ConfigTest, ExportFailuresAreShownOncePerStreak)
{
    // SQL mode with a mapping is enabled in the file, so Start runs an export, which the Failure
    // status refuses.
    Settings_("Habilitado=1\r\nTipo Conexao=0\r\nC. CodBarras=c\r\nC. Descricao=d\r\nC. Preco=p\r\nTimer Expor.=12",
              "BDPath=/loja/p.txt", "DuasLinhas=0\r\nQuatroLinhas=1");
    fake::db::SetFieldMapStatus("Failure");  // lines 3 and 4 not mapped
    Start();
    const QString refused = "Exportação do banco de dados falhou: colunas não mapeadas (código, descrição, preço e, no "
                            "display de 4 linhas, as linhas 3 e 4)";
    // The refusal reaches the balloon, the status text's last line and the log file tq_sgbd_log.
    EXPECT_EQ(monitor->balloonText(), refused);
    EXPECT_EQ(monitor->StatusText().split('\n').last(), refused);
    EXPECT_NE(ReadBytes(dir.file("tq_sgbd_log")).find(refused.toStdString()), std::string::npos);

    // "Atualizar agora" fails too: same streak, no second balloon.
    fake::db::SetFieldMapStatus("OK");
    fake::db::SetExportResult(false, "Nao conectado ao banco de dados");
    // A marker balloon: a second failure balloon in the same streak would replace it.
    monitor->ShowBalloon("outro");
    monitor->BAtualizaNowClick();
    EXPECT_EQ(monitor->balloonText(), "outro");
    EXPECT_TRUE(monitor->StatusText().endsWith("falhou: Nao conectado ao banco de dados"));
    // 12 minutes give 12 × 60 × 1000 = 720000 ms.
    EXPECT_EQ(fake::CallLog("DbSetExportInterval"), std::vector<std::string>{"DbSetExportInterval(720000)"})
        << "the repeats are set even after a failure";

    // The repeats report from the library's thread.
    std::thread([] { fake::db::FireExportResult(false, "o banco de dados nao respondeu em 10 s (leitura)"); }).join();
    Pump();
    EXPECT_EQ(monitor->balloonText(), "outro");
    std::thread([] { fake::db::FireExportResult(true, "3 produtos exportados; 1 codigo repetido (vale a primeira linha): 7"); })
        .join();
    Pump();
    // A success ends the streak: the export line leaves the status text and the log gets "voltou a
    // funcionar".
    EXPECT_FALSE(monitor->StatusText().contains("Exportação"));
    const std::string log = ReadBytes(dir.file("tq_sgbd_log"));
    EXPECT_NE(log.find("falhou: o banco de dados nao respondeu em 10 s (leitura)"), std::string::npos);
    EXPECT_NE(log.find("voltou a funcionar: 3 produtos exportados; 1 codigo repetido (vale a primeira linha): 7"),
              std::string::npos);

    // A new streak, a new balloon.
    std::thread([] { fake::db::FireExportResult(false, "0 produtos: arquivo anterior mantido"); }).join();
    Pump();
    EXPECT_EQ(monitor->balloonText(), "Exportação do banco de dados falhou: 0 produtos: arquivo anterior mantido");
}

TEST_F(ConfigTest, TimerFieldAndStartUpExportInSqlMode)
{
    Settings_("Habilitado=1\r\nTipo Conexao=0\r\nC. CodBarras=c\r\nC. Descricao=d\r\nC. Preco=p\r\nTimer Expor.=12",
              "BDPath=/loja/p.txt");
    Start();
    // Start sends the seven parameters, connects, binds, lists columns, maps, exports into BDPath
    // with an empty separator, sets the 12-minute repeat and registers the three notifications, in
    // this order.
    EXPECT_EQ(fake::CallLog("Db"),
              (std::vector<std::string>{
                  "DbSetParam(0, \"0\")", "DbSetParam(1, \"\")", "DbSetParam(2, \"\")", "DbSetParam(3, \"\")",
                  // The type's change handler put 5432 in, then the saved (empty) port replaced it.
                  "DbSetParam(4, \"\")", "DbSetParam(5, \"\")", "DbSetParam(6, \"\")", "DbConnect()",
                  "DbBindDataSet()", "DbGetFieldNames()", "DbSetFieldMap(0, \"c\", \"d\", \"p\", \"\", \"\")",
                  "DbExportTxt(\"\", \"/loja/p.txt\")", "DbSetExportInterval(720000)", "DbSetExportNotify2(proc)",
                  "DbSetExportNotify(proc)", "DbSetExportResultNotify(proc)"}));
    EXPECT_EQ(config->LTXT->text(), "Modo: Banco TXT exportado de SQL");
    EXPECT_FALSE(config->ETXTPath->isEnabled());
    // The startup export leaves the size field at 0 and does not mark the window.
    EXPECT_EQ(config->E_SizeBC->text(), "0");
    EXPECT_EQ(config->windowTitle(), "Configurações");

    config->E_Timer->setText("5");
    // Leaving the field raises values below 10 to 10.
    config->E_TimerExit();
    EXPECT_EQ(config->E_Timer->text(), "10");
    config->E_Timer->setText("abc");
    BoxAnswerer answers({QMessageBox::Ok});
    // Text that is not a number is left as typed, and the box names it.
    config->E_TimerExit();
    ASSERT_EQ(answers.texts.size(), 1u);
    EXPECT_NE(answers.texts[0].indexOf("abc"), -1);
    EXPECT_EQ(config->E_Timer->text(), "abc");
}

}  // namespace

int main(int argc, char** argv)
{
    // QApplication comes first because widgets need it, and it takes its own arguments out of argv
    // before googletest reads the rest.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
