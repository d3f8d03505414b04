/*
 * The configuration window's behaviour. It copies the global Settings into the widgets, tracks
 * unsaved edits, and on OK writes the settings and the TXT layout file back. It also drives the
 * SQL connection and the export of the product table to a TXT file. The window title doubles as
 * the modified flag: MarkModified sets the modified caption, and every load path resets the plain
 * one. FormCreate runs once at construction and FormShow on each programmatic show; OK runs
 * WindowToSettings, the layout file, SaveSettings and LoadSettings in that order.
 */
#include "U_Configuracoes.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QTabWidget>
#include <climits>
#include <cstring>
#include <unistd.h>

#include "Platform.h"
#include "Settings.h"
#include "SqlSource.h"
#include "Sq_access.h"
#include "U_DURorido.h"
#include "U_Teste.h"
#include "WindowText.h"

// Set by the constructor and cleared by the destructor only while it still points to this window.
TF_Configuracoes* F_Configuracoes = nullptr;

namespace {

const QString kCaption = QStringLiteral("Configurações");
const QString kModified = QStringLiteral("Configurações - Modificado");
const QString kStandardGreeting = QStringLiteral("  Passe o Produto");

using wintext::FromUtf8;
using wintext::ToUtf8;

void Message(QWidget* parent, const QString& text)
{
    platform::ShowBox(parent, QMessageBox::Information, QStringLiteral("DURorido"), text, QMessageBox::Ok);
}

void ErrorBox(QWidget* parent, const QString& text)
{
    platform::ShowBox(parent, QMessageBox::Critical, QStringLiteral("DURorido"), text, QMessageBox::Ok);
}

bool Confirm(QWidget* parent, const QString& text)
{
    return platform::ShowBox(parent, QMessageBox::Question, QStringLiteral("DURorido"), text,
                             QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void SetColour(QLabel* label, const QColor& colour)
{
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
}

}  // namespace

// Turns minutes as text into the library's millisecond interval. A non-number gives 0 and a value
// that would overflow is clamped: "30" gives 1,800,000, while anything above 35791 gives
// INT32_MAX.
int32_t IntervalMilliseconds(const QString& minutes)
{
    bool ok = false;
    const long long m = minutes.toLongLong(&ok);
    if (!ok)
        return 0;
    if (m > INT32_MAX / 60000)
        return INT32_MAX;
    if (m < INT32_MIN / 60000)
        return INT32_MIN;
    return static_cast<int32_t>(m * 60000);
}

TF_Configuracoes::TF_Configuracoes(TF_Monitor* monitor) : monitor_(monitor)
{
    F_Configuracoes = this;
    // Widgets come first because FormCreate fills them and may connect and export.
    BuildControls();
    FormCreate();
}

TF_Configuracoes::~TF_Configuracoes()
{
    // FormDestroy calls platform::ExitProcess(0), so destroying this window ends the process.
    FormDestroy();
    if (F_Configuracoes == this)
        F_Configuracoes = nullptr;
}

bool TF_Configuracoes::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == E_Timer && event->type() == QEvent::FocusOut)
        E_TimerExit();
    // The event is passed on, so the edit still handles its own loss of focus.
    return QWidget::eventFilter(watched, event);
}

void TF_Configuracoes::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The window system's own showing (a restore after minimising) is not
    // a new showing of the window: what was typed stays.
    if (!event->spontaneous())
        FormShow();
}

bool TF_Configuracoes::modified() const
{
    // The caption is the modified flag: only MarkModified sets kModified, and setting kCaption
    // clears it.
    return windowTitle() == kModified;
}

void TF_Configuracoes::MarkModified()
{
    setWindowTitle(kModified);
}

// --- The window ---------------------------------------------------------------

void TF_Configuracoes::FormCreate()
{
    L_IP->setText(QStringLiteral("IP do Computador: ") + LocalIPAddress());
    setWindowTitle(kCaption);
    B_Exporta->setEnabled(false);
    B_Desconecta->setEnabled(false);
    LInfo->hide();
    MappingEdits = {E_CodBarras, E_Descricao, E_Preco, E_Linha3, E_Linha4};
    // Loading the settings calls setChecked, whose toggled handlers mark the window modified; the
    // caption is reset at the end.
    SettingsToWindow();
    LayoutFileToWindow();
    if (Settings.SqlHabilitado) {
        // ConnectSql reads the widgets SettingsToWindow has just filled. ExportAtStart reads the
        // saved Settings and the member ExportSeparator.
        ConnectSql();
        ExportAtStart();
        // Lets pending events such as repaints run after the export.
        QCoreApplication::processEvents();
        LTXT->setText(QStringLiteral("Modo: Banco TXT exportado de SQL"));
        ETXTPath->setEnabled(false);
        // In this mode 0 goes into the layout file if OK is pressed.
        E_SizeBC->setText(QStringLiteral("0"));
    } else {
        LTXT->setText(QStringLiteral("Modo: Banco TXT"));
        ETXTPath->setEnabled(true);
    }
    setWindowTitle(kCaption);
    // From now on the library announces every rewrite of the TXT file, and
    // how each repeat ended.
    DbSetExportNotify2(&TF_Monitor::TxtUpdated);
    DbSetExportNotify(&TF_Monitor::TxtUpdated);
    DbSetExportResultNotify(&TF_Monitor::TxtResult);
}

void TF_Configuracoes::FormShow()
{
    // Each programmatic show reloads the saved values, so edits left unsaved when the window was
    // hidden are dropped.
    SettingsToWindow();
    LayoutFileToWindow();
    setWindowTitle(kCaption);
}

void TF_Configuracoes::LayoutFileToWindow()
{
    // OK writes the layout back from these fields: fill them with what the
    // file holds, so that a save of something else keeps it.
    SgdLayout layout;
    // A layout file that cannot be read leaves the fields as they were.
    if (!ReadSgdFile(kLookupSettingsFileName, layout))
        return;
    AlignMark = layout.alignMarker;
    ShowAlignment();
    E_SizeBC->setText(FromUtf8(layout.barcodeWidth));
    E_PadBC->setText(FromUtf8(layout.padChar));
    // Both radios are set because setChecked does not emit clicked, so R_DelClick and R_FixoClick
    // do not run here; SetFixedLayout applies the visibility instead.
    R_Fixo->setChecked(layout.fixed);
    R_Del->setChecked(!layout.fixed);
    SetFixedLayout(layout.fixed);
    E_Desc->setText(FromUtf8(layout.descriptionWidth));
    E_Price->setText(FromUtf8(layout.priceWidth));
}

void TF_Configuracoes::FormDestroy()
{
    platform::ExitProcess(0);
}

QString TF_Configuracoes::LocalIPAddress()
{
    return platform::LocalIPv4();
}

void TF_Configuracoes::SettingsToWindow()
{
    E_ZAVAVPort->setText(FromUtf8(Settings.Porta));
    CBDuasLinhas->setChecked(Settings.DuasLinhas);
    CBQuatroLinhas->setChecked(Settings.QuatroLinhas);
    ETXTPath->setText(FromUtf8(Settings.BDPath));
    ChkMsg->setChecked(Settings.MPadrao);
    if (!ChkMsg->isChecked()) {
        E_DLinha1->setEnabled(true);
        E_DLinha2->setEnabled(true);
        LDLine1->setEnabled(true);
        LDLine2->setEnabled(true);
        E_DLinha1->setText(FromUtf8(Settings.MGreet1));
        E_DLinha2->setText(FromUtf8(Settings.MGreet2));
        E_DLinha3->setText(FromUtf8(Settings.MGreet3));
        E_DLinha4->setText(FromUtf8(Settings.MGreet4));
    }
    SqlSettingsToWindow();
    ExportSettingsToWindow();
    FeatureSettingsToWindow();
}

void TF_Configuracoes::FeatureSettingsToWindow()
{
    E_VoltarSaudacao->setText(QString::number(Settings.VoltarSaudacao));
    E_IdadeMaxima->setText(QString::number(Settings.IdadeMaximaArquivo));
    CB_Balanca->setChecked(Settings.BalancaHabilitada);
    E_BalancaPrefixo->setText(FromUtf8(Settings.BalancaPrefixo));
    E_BalancaCodigoInicio->setText(QString::number(Settings.BalancaCodigoInicio));
    E_BalancaCodigoTamanho->setText(QString::number(Settings.BalancaCodigoTamanho));
    E_BalancaValorInicio->setText(QString::number(Settings.BalancaValorInicio));
    E_BalancaValorTamanho->setText(QString::number(Settings.BalancaValorTamanho));
    R_BalancaPeso->setChecked(Settings.BalancaPeso);
    R_BalancaPreco->setChecked(!Settings.BalancaPeso);
}

// A number outside its range keeps the value it replaces.
void TF_Configuracoes::WindowToFeatureSettings()
{
    // The trimmed text must parse as an int within [min, max]. " 90 " sets 90, while "abc" or 5000
    // for the 0 to 3600 greeting delay keeps the old value.
    auto number = [](QLineEdit* e, int32_t& field, int min, int max) {
        bool ok = false;
        const int v = e->text().trimmed().toInt(&ok);
        if (ok && v >= min && v <= max)
            field = v;
    };
    number(E_VoltarSaudacao, Settings.VoltarSaudacao, 0, 3600);
    number(E_IdadeMaxima, Settings.IdadeMaximaArquivo, 0, 8760);
    Settings.BalancaHabilitada = CB_Balanca->isChecked();
    Settings.BalancaPrefixo = ToUtf8(E_BalancaPrefixo->text().trimmed());
    number(E_BalancaCodigoInicio, Settings.BalancaCodigoInicio, 1, 13);
    number(E_BalancaCodigoTamanho, Settings.BalancaCodigoTamanho, 1, 12);
    number(E_BalancaValorInicio, Settings.BalancaValorInicio, 1, 13);
    number(E_BalancaValorTamanho, Settings.BalancaValorTamanho, 1, 12);
    Settings.BalancaPeso = R_BalancaPeso->isChecked();
}

void TF_Configuracoes::SqlSettingsToWindow()
{
    // -1 clears the selection; other indexes out of range change nothing.
    if (Settings.TipoConexao >= -1 && Settings.TipoConexao < CB_ConnectionType->count())
        CB_ConnectionType->setCurrentIndex(Settings.TipoConexao);
    E_UserName->setText(FromUtf8(Settings.Usuario));
    E_Password->setText(FromUtf8(Settings.Senha));
    E_DataBase->setText(FromUtf8(Settings.BaseDados));
    E_ServerPort->setText(FromUtf8(Settings.PortaServidor));
    E_ServerIP->setText(FromUtf8(Settings.IPServidor));
    E_TableName->setText(FromUtf8(Settings.Tabela));
}

void TF_Configuracoes::ExportSettingsToWindow()
{
    E_Timer->setText(FromUtf8(Settings.TimerExpor));
    E_CodBarras->setText(FromUtf8(Settings.CCodBarras));
    E_Descricao->setText(FromUtf8(Settings.CDescricao));
    E_Preco->setText(FromUtf8(Settings.CPreco));
    E_Linha3->setText(FromUtf8(Settings.CLinha3));
    E_Linha4->setText(FromUtf8(Settings.CLinha4));
}

void TF_Configuracoes::WindowToSettings()
{
    // The port and the greeting lines are stored without validation.
    Settings.Porta = ToUtf8(E_ZAVAVPort->text());
    Settings.MGreet1 = ToUtf8(E_DLinha1->text());
    Settings.MGreet2 = ToUtf8(E_DLinha2->text());
    Settings.MGreet3 = ToUtf8(E_DLinha3->text());
    Settings.MGreet4 = ToUtf8(E_DLinha4->text());
    Settings.MPadrao = ChkMsg->isChecked();
    Settings.DuasLinhas = CBDuasLinhas->isChecked();
    Settings.QuatroLinhas = CBQuatroLinhas->isChecked();
    WindowToSqlSettings();
    WindowToExportSettings();
    WindowToFeatureSettings();
}

void TF_Configuracoes::WindowToSqlSettings()
{
    // -1 when no type is chosen, which SqlSettingsToWindow accepts on the next load.
    Settings.TipoConexao = CB_ConnectionType->currentIndex();
    Settings.Usuario = ToUtf8(E_UserName->text());
    Settings.Senha = ToUtf8(E_Password->text());
    Settings.BaseDados = ToUtf8(E_DataBase->text());
    Settings.PortaServidor = ToUtf8(E_ServerPort->text());
    Settings.IPServidor = ToUtf8(E_ServerIP->text());
    Settings.Tabela = ToUtf8(E_TableName->text());
}

void TF_Configuracoes::WindowToExportSettings()
{
    Settings.TimerExpor = ToUtf8(E_Timer->text());
    Settings.CCodBarras = ToUtf8(E_CodBarras->text());
    Settings.CDescricao = ToUtf8(E_Descricao->text());
    Settings.CPreco = ToUtf8(E_Preco->text());
    Settings.CLinha3 = ToUtf8(E_Linha3->text());
    Settings.CLinha4 = ToUtf8(E_Linha4->text());
}

void TF_Configuracoes::BB_SairClick()
{
    // An unmodified window just hides. Hiding rather than closing keeps the window for the next
    // show, which reloads the settings.
    if (windowTitle() != kModified) {
        hide();
        return;
    }
    if (Confirm(this, QStringLiteral("As Configurações do Software foram Alteradas\r\nDeseja Sair sem salvar as Alterações?")))
        hide();
    else
        BB_Ok->setFocus();
}

void TF_Configuracoes::BB_OkClick()
{
    // Makes names relative to the current folder resolve in the application folder.
    QDir::setCurrent(FromUtf8(Settings.AppFolder));
    // Settings are updated in memory first, so they hold the typed values even if the writes below
    // fail.
    WindowToSettings();
    // An empty pad character is saved, and shown, as one space.
    if (E_PadBC->text().isEmpty())
        E_PadBC->setText(QStringLiteral(" "));
    bool saved;
    try {
        // The layout file is written first and the settings file only if that succeeded, so a
        // failed layout write saves nothing.
        saved = WriteSgdFile(kLookupSettingsFileName, AlignMark, ToUtf8(E_SizeBC->text()), ToUtf8(E_PadBC->text()),
                             ToUtf8(E_Desc->text()), ToUtf8(E_Price->text()));
    } catch (const SettingsFileError& e) {
        ErrorBox(this, QStringLiteral("Não foi possível gravar o arquivo \"%1\": %2")
                           .arg(QString::fromLocal8Bit(e.path().c_str()), QString::fromLocal8Bit(std::strerror(e.error()))));
        return;
    }
    if (saved)
        saved = SaveSettings();
    if (!saved) {
        // Nothing was saved: say so and keep the window with what was typed.
        const int error = LastSettingsWriteError();
        ErrorBox(this, QStringLiteral("Não foi possível gravar o arquivo \"%1\": %2\rAs configurações não foram salvas.")
                           .arg(FromUtf8(Settings.AppFolder + kSettingsFileName), QString::fromLocal8Bit(std::strerror(error))));
        MarkModified();
        return;
    }
    // Reloading reads back what was just written; the layout file is checked only when that reload
    // succeeds.
    if (LoadSettings())
        CheckSgdFile();
    // Set when the standard greeting is turned off; shows the monitor's update button once.
    if (GreetingChanged) {
        if (monitor_)
            monitor_->BAtualizaNow->setVisible(true);
        GreetingChanged = false;
    }
    // The terminals get the new settings only after the server restarts, possibly on a new port.
    if (Confirm(this, QStringLiteral("As Configurações do Software foram Alteradas\r\nDeseja Reiniciar o Servidor para que "
                                     "as alterações sejam aplicadas para os terminais?"))) {
        if (monitor_)
            monitor_->RestartServer(FromUtf8(Settings.Porta));
    }
    hide();
    setWindowTitle(kCaption);
}

// --- Display, greeting and TXT file -----------------------------------------

void TF_Configuracoes::CBDuasLinhasClick()
{
    // The two display boxes act as a pair: changing one sets the other to the opposite. That box's
    // toggled handler then runs, and its own setChecked on this box changes nothing, so the chain
    // stops there.
    if (CBDuasLinhas->isChecked()) {
        Settings.DuasLinhas = true;
        Settings.QuatroLinhas = false;
        CBQuatroLinhas->setChecked(false);
    } else {
        Settings.DuasLinhas = false;
        Settings.QuatroLinhas = true;
        CBQuatroLinhas->setChecked(true);
    }
    MarkModified();
}

void TF_Configuracoes::CBQuatroLinhasClick()
{
    if (CBQuatroLinhas->isChecked()) {
        CB_4Linhas->setChecked(true);
        if (ChkMsg->isChecked()) {
            CBDuasLinhas->setChecked(false);
        } else {
            Settings.DuasLinhas = false;
            Settings.QuatroLinhas = true;
            CBDuasLinhas->setChecked(false);
            for (QWidget* w : std::initializer_list<QWidget*>{LDLine3, LDLine4, E_DLinha3, E_DLinha4})
                w->setEnabled(true);
        }
    } else {
        Settings.DuasLinhas = true;
        Settings.QuatroLinhas = false;
        CB_4Linhas->setChecked(false);
        CBDuasLinhas->setChecked(true);
        for (QWidget* w : std::initializer_list<QWidget*>{LDLine3, LDLine4, E_DLinha3, E_DLinha4})
            w->setEnabled(false);
    }
    MarkModified();
}

void TF_Configuracoes::ChkMsgClick()
{
    if (ChkMsg->isChecked()) {
        Settings.MPadrao = true;
        E_DLinha1->setEnabled(false);
        E_DLinha1->setText(kStandardGreeting);
        E_DLinha2->clear();
        Settings.MGreet1 = ToUtf8(E_DLinha1->text());
        Settings.MGreet2 = ToUtf8(E_DLinha2->text());
        Settings.MGreet3 = ToUtf8(E_DLinha3->text());
        Settings.MGreet4 = ToUtf8(E_DLinha4->text());
        for (QWidget* w : std::initializer_list<QWidget*>{E_DLinha2, E_DLinha3, E_DLinha4, LDLine1, LDLine2, LDLine3, LDLine4})
            w->setEnabled(false);
    } else {
        Settings.MPadrao = false;
        for (QWidget* w : std::initializer_list<QWidget*>{E_DLinha1, E_DLinha2, LDLine1, LDLine2})
            w->setEnabled(true);
        // Read by BB_OkClick to show the monitor's update button.
        GreetingChanged = true;
    }
    MarkModified();
}

void TF_Configuracoes::B_AlignClick()
{
    // "-" marks left alignment and the empty string right alignment; each click swaps them.
    AlignMark = AlignMark.empty() ? "-" : "";
    ShowAlignment();
}

void TF_Configuracoes::ShowAlignment()
{
    if (AlignMark == "-") {
        B_Align->setText(QStringLiteral("<"));
        L_Align->setText(QStringLiteral("a Esquerda"));
    } else {
        B_Align->setText(QStringLiteral(">"));
        L_Align->setText(QStringLiteral("a Direita"));
    }
}

void TF_Configuracoes::R_DelClick()
{
    SetFixedLayout(false);
}

void TF_Configuracoes::R_FixoClick()
{
    SetFixedLayout(true);
}

void TF_Configuracoes::SetFixedLayout(bool fixed)
{
    // Delimited layouts have no widths, so the edits are cleared and OK writes them empty.
    if (!fixed) {
        E_Desc->clear();
        E_Price->clear();
    }
    for (QWidget* w : std::initializer_list<QWidget*>{L_Desc, L_Price, E_Desc, E_Price, L_Size, Shape1, Shape2, Shape7,
                                                      Shape9, Shape10})
        w->setVisible(fixed);
}

// Splits a chosen path into ExportDir, with a trailing slash, and ExportName, with the extension
// replaced by .txt. "/data/precos.csv" gives "/data/" and "precos.txt", and "a.b.c" gives
// "a.b.txt". ".lista" has its dot at 0, so it keeps the whole name and gives ".lista.txt". A bare
// name gives the folder "./".
void TF_Configuracoes::SplitTxtName(const QString& chosen)
{
    const QFileInfo info(chosen);
    QString folder = info.path();
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    ExportDir = folder;
    const QString name = info.fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    ExportName = (dot > 0 ? name.left(dot) : name) + QStringLiteral(".txt");
}

void TF_Configuracoes::BProcuraTXTClick()
{
    const QString chosen = platform::ChooseOpenFile(this, QStringLiteral("Escolha um arquivo"), ETXTPath->text());
    // A cancelled dialog changes nothing at all.
    if (chosen.isEmpty())
        return;
    // The name always ends in .txt, so picking another file may name one that does not exist yet.
    SplitTxtName(chosen);
    const QString fileName = ExportDir + ExportName;
    QDir::setCurrent(FromUtf8(Settings.AppFolder));
    // Drops an SQL connection if there is one. That clears ETXTPath and Settings.BDPath, so the
    // new path is set after it.
    B_DesconectaClick();
    ETXTPath->setText(fileName);
    // A missing file is created holding the one byte "1". If that fails, the path stays in the
    // edit but Settings is not changed.
    if (!QFileInfo::exists(fileName)) {
        ErrorBox(this, QStringLiteral("O arquivo de dados esta vazio\rConfigure o Banco de Dados"));
        QFile file(fileName);
        if (!file.open(QIODevice::WriteOnly) || file.write("1", 1) != 1) {
            ErrorBox(this, QStringLiteral("Não foi possível criar o arquivo \"%1\": %2").arg(fileName, file.errorString()));
            return;
        }
        file.close();
    }
    Settings.BDPath = ToUtf8(fileName);
    if (monitor_)
        monitor_->UpdateTrayIcon();
    ETXTPath->setEnabled(true);
    LTXT->setText(QStringLiteral("Modo: Banco TXT"));
    if (monitor_) {
        monitor_->Label2->setText(QStringLiteral("Banco de dados TXT"));
        monitor_->CheckProductFile();
        monitor_->WarmLookup();
    }
    E_SizeBC->clear();
    MarkModified();
}

void TF_Configuracoes::BB_TesteClick()
{
    // Tests against the saved path, not the edit, using the display mode as currently ticked.
    if (Settings.BDPath.empty()) {
        Message(this, QStringLiteral("Selecione um arquivo de Banco de Dados"));
        return;
    }
    // Does nothing when the test window does not exist.
    if (F_Teste) {
        F_Teste->ApplyDisplayMode(CBDuasLinhas->isChecked());
        F_Teste->show();
    }
}

// --- SQL source and export ----------------------------------------------------

void TF_Configuracoes::ConnectSql()
{
    // With no type chosen (index -1) the text is empty.
    if (CB_ConnectionType->currentText().isEmpty()) {
        Message(this, QStringLiteral("Escolha o tipo de conexão"));
        return;
    }
    sqlsource::SetParams({CB_ConnectionType->currentIndex(), ToUtf8(E_UserName->text()), ToUtf8(E_Password->text()),
                          ToUtf8(E_DataBase->text()), ToUtf8(E_ServerPort->text()), ToUtf8(E_ServerIP->text()),
                          ToUtf8(E_TableName->text())});
    const int32_t code = DbConnect();
    const sqlsource::ConnectLook* look = sqlsource::LookOf(code);
    // A result code with no look leaves the status label as it was.
    if (!look)
        return;
    LInfo->setText(QString::fromLatin1(look->text));
    SetColour(LInfo, QColor(look->red, look->green, look->blue));
    LInfo->show();
    if (look->connected) {
        B_Exporta->setEnabled(true);
        B_Desconecta->setEnabled(true);
        B_Conecta->setEnabled(false);
        DbBindDataSet(&vDataSet);
        DataSourceEnabled = true;
        // The column names fill the list that the mapping menu uses.
        for (const std::string& name : sqlsource::FieldNames())
            List_Campos->addItem(FromUtf8(name));
        // Switches the data mode in memory only; OK saves it.
        Settings.SqlHabilitado = true;
        Settings.TxtHabilitado = false;
    }
}

void TF_Configuracoes::B_ConectaClick()
{
    ConnectSql();
    MarkModified();
}

void TF_Configuracoes::B_DesconectaClick()
{
    // Acts only while connected, as the enabled button shows; the window is marked modified either
    // way.
    if (B_Desconecta->isEnabled()) {
        DbDisconnect();
        B_Desconecta->setEnabled(false);
        B_Conecta->setEnabled(true);
        B_Exporta->setEnabled(false);
        DataSourceEnabled = false;
        LInfo->setText(QStringLiteral("DISCONNECTED"));
        SetColour(LInfo, QColor(255, 0, 0));
        LInfo->show();
        List_Campos->clear();
        ETXTPath->setEnabled(true);
        ETXTPath->clear();
        // The product path is cleared too, so TXT mode starts with no file until one is chosen.
        Settings.BDPath.clear();
        Settings.TxtHabilitado = true;
        Settings.SqlHabilitado = false;
        if (monitor_) {
            monitor_->UpdateTrayIcon();
            monitor_->CheckProductFile();
        }
    }
    MarkModified();
}

void TF_Configuracoes::CB_ConnectionTypeChange()
{
    const QString type = CB_ConnectionType->currentText();
    // PostgreSQL pins the port at 5432. Switching from it to Firebird then replaces the leftover
    // 5432 with 3050, while a port typed for Firebird otherwise stays.
    if (type == QStringLiteral("PostgreSQL")) {
        E_ServerPort->setText(QStringLiteral("5432"));
        E_ServerPort->setEnabled(false);
    } else {
        E_ServerPort->setEnabled(true);
    }
    // Firebird servers listen on 3050 unless set otherwise.
    if (type == QStringLiteral("Firebird") &&
        (E_ServerPort->text().trimmed().isEmpty() || E_ServerPort->text() == QStringLiteral("5432")))
        E_ServerPort->setText(QStringLiteral("3050"));
    // An ODBC data source names its own server and port.
    const bool odbc = type == QStringLiteral("ODBC");
    E_ServerIP->setEnabled(!odbc);
    // ODBC disables the port again after the non-PostgreSQL branch enabled it.
    if (odbc)
        E_ServerPort->setEnabled(false);
    // The tooltip tells what the database field means for each type.
    E_DataBase->setToolTip(type == QStringLiteral("SQLite")     ? QStringLiteral("Caminho do arquivo do banco de dados")
                           : type == QStringLiteral("Firebird") ? QStringLiteral("Apelido ou caminho do banco no servidor")
                           : odbc ? QStringLiteral("Nome da fonte de dados (DSN) ou texto de conexão completo")
                                  : QStringLiteral("Nome do banco de dados"));
}

void TF_Configuracoes::CB_ShowPasswordChange()
{
    if (CB_ShowPassword->isChecked()) {
        E_Password->setEchoMode(QLineEdit::Normal);
    } else {
        E_Password->setEchoMode(QLineEdit::Password);
        QCoreApplication::processEvents();
    }
}

void TF_Configuracoes::E_TimerExit()
{
    bool ok = false;
    // A non-number is reported but kept; at export, IntervalMilliseconds turns it into 0.
    const long long minutes = E_Timer->text().toLongLong(&ok);
    if (!ok) {
        ErrorBox(this, QStringLiteral("\"%1\" não é um número inteiro de minutos.").arg(E_Timer->text()));
        return;
    }
    // Ten minutes is the smallest interval kept: "5" or "-3" becomes "10".
    if (minutes < 10)
        E_Timer->setText(QStringLiteral("10"));
}

void TF_Configuracoes::CB_4LinhasClick()
{
    // Only the labels follow the box; the edits stay usable.
    L_Line3->setEnabled(CB_4Linhas->isChecked());
    L_Line4->setEnabled(CB_4Linhas->isChecked());
}

void TF_Configuracoes::PopupPopup()
{
    const bool selected = List_Campos->currentRow() >= 0;
    CodBarras->setEnabled(selected);
    Descrio->setEnabled(selected);
    Preco->setEnabled(selected);
    DispLinha31->setEnabled(selected && CB_4Linhas->isChecked());
    DispLinha41->setEnabled(selected && CB_4Linhas->isChecked());
}

void TF_Configuracoes::ClearDuplicateMapping()
{
    // A column goes to one target at most: mapping "PRECO" to price clears it from any other edit
    // holding it, such as description.
    const QString selected = List_Campos->currentItem() ? List_Campos->currentItem()->text() : QString();
    for (QLineEdit* e : MappingEdits) {
        if (e->text() == selected)
            e->clear();
    }
}

void TF_Configuracoes::MapSelectedTo(QLineEdit* target)
{
    if (List_Campos->currentRow() < 0) {
        Message(this, QStringLiteral("Selecionar um campo valido"));
        return;
    }
    ClearDuplicateMapping();
    target->setText(List_Campos->currentItem()->text());
}

void TF_Configuracoes::CodBarrasClick() { MapSelectedTo(E_CodBarras); }
void TF_Configuracoes::DescrioClick() { MapSelectedTo(E_Descricao); }
void TF_Configuracoes::PrecoClick() { MapSelectedTo(E_Preco); }
void TF_Configuracoes::DispLinha31Click() { MapSelectedTo(E_Linha3); }
void TF_Configuracoes::DispLinha41Click() { MapSelectedTo(E_Linha4); }

void TF_Configuracoes::B_ExportaClick()
{
    // The lambda runs only after the library accepts the mapping. Cancelling the dialog returns
    // nullopt, which leaves chosen false.
    const sqlsource::ExportOutcome outcome = sqlsource::MapAndExport(
        {CB_4Linhas->isChecked(), ToUtf8(E_CodBarras->text()), ToUtf8(E_Descricao->text()), ToUtf8(E_Preco->text()),
         ToUtf8(E_Linha3->text()), ToUtf8(E_Linha4->text())},
        ";", [this]() -> std::optional<std::string> {
            // The separator of this window's exports, once the columns are taken.
            ExportSeparator = ";";
            // The last export path is the dialog's starting point.
            const QString chosen = platform::ChooseSaveFile(this, QStringLiteral("Exportar para"), ExportPath);
            if (chosen.isEmpty())
                return std::nullopt;
            SplitTxtName(chosen);
            ExportPath = ExportDir + ExportName;
            QDir::setCurrent(FromUtf8(Settings.AppFolder));
            return ToUtf8(ExportPath);
        });
    // A refused mapping and a cancelled dialog both leave the data path unchanged and only mark
    // the window.
    if (!outcome.mapped) {
        Message(this, QStringLiteral("Erro - Campos não podem estar em branco"));
        MarkModified();
        return;
    }
    if (!outcome.chosen) {
        MarkModified();
        return;
    }
    const bool ok = outcome.exported;
    if (ok) {
        // The terminals switch to the new file only once it is written.
        Settings.BDPath = ToUtf8(ExportPath);
        ETXTPath->setText(ExportPath);
        ETXTPath->setEnabled(false);
        if (monitor_)
            monitor_->UpdateTrayIcon();
        LTXT->setText(QStringLiteral("Banco TXT exportado de SQL"));
        if (monitor_)
            monitor_->Label2->setText(QStringLiteral("Banco de dados SQL"));
        // The barcode width in the window becomes 13, and OK writes it to the layout file.
        E_SizeBC->setText(QStringLiteral("13"));
        // The exported file itself, in the desktop's text viewer.
        if (CB_Visualiza->isChecked())
            platform::OpenDocument(ExportPath);
        // Only a successful export here sets the library's repeat interval, taken from the typed
        // minutes.
        DbSetExportInterval(IntervalMilliseconds(E_Timer->text()));
        if (monitor_)
            monitor_->WarmLookup();
    } else {
        Message(this, QStringLiteral("Erro - Exportar .txt"));
    }
    if (monitor_) {
        // false marks this as a button export rather than the start-up one.
        monitor_->ExportResult(ok, FromUtf8(outcome.status), false);
        monitor_->CheckProductFile();
    }
    MarkModified();
}

void TF_Configuracoes::ExportAtStart()
{
    // Uses the saved settings rather than the window, with the current ExportSeparator. The
    // chooser always returns Settings.BDPath, so a mapped export is always attempted, even to an
    // empty path.
    const sqlsource::ExportOutcome outcome = sqlsource::MapAndExport(
        {Settings.QuatroLinhas, Settings.CCodBarras, Settings.CDescricao, Settings.CPreco, Settings.CLinha3,
         Settings.CLinha4},
        ExportSeparator, [] { return std::optional<std::string>(Settings.BDPath); });
    if (!outcome.mapped) {
        // Nothing is exported: the prices would go stale without a word.
        if (monitor_) {
            monitor_->ExportResult(
                false,
                Settings.QuatroLinhas
                    ? QStringLiteral("colunas não mapeadas (código, descrição, preço e, no display de 4 linhas, as linhas 3 e 4)")
                    : QStringLiteral("colunas não mapeadas (código, descrição e preço)"),
                true);
        }
        return;
    }
    // Set even after a failure: the library tries again at each tick.
    DbSetExportInterval(IntervalMilliseconds(FromUtf8(Settings.TimerExpor)));
    if (monitor_) {
        // true marks this as the start-up export for the monitor.
        monitor_->ExportResult(outcome.exported, FromUtf8(outcome.status), true);
        monitor_->CheckProductFile();
    }
}
