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
#include <arpa/inet.h>
#include <climits>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <unistd.h>

#include "Platform.h"
#include "Settings.h"
#include "Sq_access.h"
#include "U_DURorido.h"
#include "U_Teste.h"

TF_Configuracoes* F_Configuracoes = nullptr;

namespace {

const QString kCaption = QStringLiteral("Configurações");
const QString kModified = QStringLiteral("Configurações - Modificado");
const QString kStandardGreeting = QStringLiteral("  Passe o Produto");

QString Q(const std::string& s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

std::string S(const QString& s)
{
    return s.toUtf8().toStdString();
}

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
    BuildControls();
    FormCreate();
}

TF_Configuracoes::~TF_Configuracoes()
{
    FormDestroy();
    if (F_Configuracoes == this)
        F_Configuracoes = nullptr;
}

void TF_Configuracoes::BuildControls()
{
    setWindowTitle(kCaption);
    resize(560, 440);
    PageControl1 = new QTabWidget(this);
    PageControl1->setGeometry(8, 8, 544, 380);
    TabSheet1 = new QWidget;
    TabSheet2 = new QWidget;
    TabSheet3 = new QWidget;
    PageControl1->addTab(TabSheet1, QStringLiteral("Terminais"));
    PageControl1->addTab(TabSheet2, QStringLiteral("Arquivo TXT"));
    PageControl1->addTab(TabSheet3, QStringLiteral("Banco SQL"));

    auto label = [](QWidget* parent, const QString& text, int x, int y, int w = 110) {
        auto* l = new QLabel(text, parent);
        l->setGeometry(x, y, w, 22);
        return l;
    };
    auto edit = [](QWidget* parent, int x, int y, int w) {
        auto* e = new QLineEdit(parent);
        e->setGeometry(x, y, w, 24);
        return e;
    };
    auto frame = [](QWidget* parent, int x, int y, int w, int h) {
        auto* f = new QFrame(parent);
        f->setFrameShape(QFrame::Box);
        f->setGeometry(x, y, w, h);
        f->lower();
        return f;
    };

    // Page 1: the terminals.
    L_IP = label(TabSheet1, QStringLiteral("IP do Computador: "), 10, 10, 400);
    L_Port = label(TabSheet1, QStringLiteral("Porta TCP:"), 10, 42, 80);
    E_ZAVAVPort = edit(TabSheet1, 100, 40, 80);
    CBDuasLinhas = new QCheckBox(QStringLiteral("Display de 2 linhas"), TabSheet1);
    CBDuasLinhas->setGeometry(10, 76, 170, 22);
    CBQuatroLinhas = new QCheckBox(QStringLiteral("Display de 4 linhas"), TabSheet1);
    CBQuatroLinhas->setGeometry(190, 76, 170, 22);
    GB_Menssagem = new QGroupBox(QStringLiteral("Mensagem de saudação"), TabSheet1);
    GB_Menssagem->setGeometry(10, 108, 510, 180);
    ChkMsg = new QCheckBox(QStringLiteral("Mensagem padrão"), GB_Menssagem);
    ChkMsg->setGeometry(10, 22, 200, 22);
    QLabel** lineLabels[] = {&LDLine1, &LDLine2, &LDLine3, &LDLine4};
    QLineEdit** lineEdits[] = {&E_DLinha1, &E_DLinha2, &E_DLinha3, &E_DLinha4};
    for (int i = 0; i < 4; ++i) {
        *lineLabels[i] = label(GB_Menssagem, QStringLiteral("Linha %1:").arg(i + 1), 10, 54 + 30 * i, 60);
        *lineEdits[i] = edit(GB_Menssagem, 80, 52 + 30 * i, 260);
    }

    // Page 2: the TXT product file and its layout.
    ETXTPath = edit(TabSheet2, 10, 12, 420);
    BProcuraTXT = new QPushButton(QStringLiteral("Procurar..."), TabSheet2);
    BProcuraTXT->setGeometry(440, 11, 90, 26);
    R_Del = new QRadioButton(QStringLiteral("Campos delimitados por ;"), TabSheet2);
    R_Del->setGeometry(10, 52, 220, 22);
    R_Fixo = new QRadioButton(QStringLiteral("Campos de largura fixa"), TabSheet2);
    R_Fixo->setGeometry(240, 52, 220, 22);
    R_Del->setChecked(true);
    label(TabSheet2, QStringLiteral("Tamanho do código:"), 10, 92, 130);
    E_SizeBC = edit(TabSheet2, 150, 90, 50);
    label(TabSheet2, QStringLiteral("Preencher com:"), 10, 124, 130);
    E_PadBC = edit(TabSheet2, 150, 122, 30);
    B_Align = new QPushButton(QStringLiteral(">"), TabSheet2);
    B_Align->setGeometry(190, 121, 30, 26);
    L_Align = label(TabSheet2, QStringLiteral("a Direita"), 228, 124, 120);
    L_Size = label(TabSheet2, QStringLiteral("Larguras dos campos"), 10, 164, 200);
    L_Desc = label(TabSheet2, QStringLiteral("Descrição:"), 10, 194, 130);
    E_Desc = edit(TabSheet2, 150, 192, 50);
    L_Price = label(TabSheet2, QStringLiteral("Preço:"), 10, 226, 130);
    E_Price = edit(TabSheet2, 150, 224, 50);
    Shape7 = frame(TabSheet2, 4, 160, 260, 96);
    Shape1 = frame(TabSheet2, 146, 189, 58, 30);
    Shape2 = frame(TabSheet2, 146, 221, 58, 30);
    Shape9 = frame(TabSheet2, 6, 190, 136, 28);
    Shape10 = frame(TabSheet2, 6, 222, 136, 28);
    SetFixedLayout(false);

    // Page 3: the SQL source.
    GB_Parametros = new QGroupBox(QStringLiteral("Conexão"), TabSheet3);
    GB_Parametros->setGeometry(6, 4, 250, 300);
    CB_ConnectionType = new QComboBox(GB_Parametros);
    CB_ConnectionType->setGeometry(90, 22, 150, 24);
    for (int i = 0; i < DB_CONNECTION_TYPE_COUNT; ++i)
        CB_ConnectionType->addItem(QString::fromUtf8(DbConnectionTypes[i]));
    CB_ConnectionType->setCurrentIndex(-1);
    label(GB_Parametros, QStringLiteral("Tipo:"), 8, 24, 80);
    label(GB_Parametros, QStringLiteral("Usuário:"), 8, 54, 80);
    E_UserName = edit(GB_Parametros, 90, 52, 150);
    label(GB_Parametros, QStringLiteral("Senha:"), 8, 84, 80);
    E_Password = edit(GB_Parametros, 90, 82, 150);
    E_Password->setEchoMode(QLineEdit::Password);
    CB_ShowPassword = new QCheckBox(QStringLiteral("Mostrar senha"), GB_Parametros);
    CB_ShowPassword->setGeometry(90, 108, 150, 22);
    label(GB_Parametros, QStringLiteral("Banco:"), 8, 136, 80);
    E_DataBase = edit(GB_Parametros, 90, 134, 150);
    label(GB_Parametros, QStringLiteral("Porta:"), 8, 166, 80);
    E_ServerPort = edit(GB_Parametros, 90, 164, 150);
    label(GB_Parametros, QStringLiteral("Servidor:"), 8, 196, 80);
    E_ServerIP = edit(GB_Parametros, 90, 194, 150);
    label(GB_Parametros, QStringLiteral("Tabela:"), 8, 226, 80);
    E_TableName = edit(GB_Parametros, 90, 224, 150);
    B_Conecta = new QPushButton(QStringLiteral("Conectar"), GB_Parametros);
    B_Conecta->setGeometry(8, 260, 110, 28);
    B_Desconecta = new QPushButton(QStringLiteral("Desconectar"), GB_Parametros);
    B_Desconecta->setGeometry(130, 260, 110, 28);
    LInfo = label(TabSheet3, QString(), 10, 310, 240);
    GB_Campos = new QGroupBox(QStringLiteral("Campos da tabela"), TabSheet3);
    GB_Campos->setGeometry(262, 4, 120, 300);
    List_Campos = new QListWidget(GB_Campos);
    List_Campos->setGeometry(6, 22, 108, 270);
    List_Campos->setContextMenuPolicy(Qt::CustomContextMenu);
    GB_CamposSelec = new QGroupBox(QStringLiteral("Campos do arquivo"), TabSheet3);
    GB_CamposSelec->setGeometry(388, 4, 146, 300);
    const char* targets[] = {"Código:", "Descrição:", "Preço:", "Linha 3:", "Linha 4:"};
    QLineEdit** mapping[] = {&E_CodBarras, &E_Descricao, &E_Preco, &E_Linha3, &E_Linha4};
    QLabel* targetLabels[5];
    for (int i = 0; i < 5; ++i) {
        targetLabels[i] = label(GB_CamposSelec, QString::fromUtf8(targets[i]), 6, 22 + 44 * i, 130);
        *mapping[i] = edit(GB_CamposSelec, 6, 42 + 44 * i, 134);
    }
    L_Line3 = targetLabels[3];
    L_Line4 = targetLabels[4];
    CB_4Linhas = new QCheckBox(QStringLiteral("Linhas 3 e 4"), GB_CamposSelec);
    CB_4Linhas->setGeometry(6, 266, 134, 22);
    L_Timer = label(TabSheet3, QStringLiteral("Intervalo (min):"), 262, 314, 110);
    E_Timer = edit(TabSheet3, 372, 312, 40);
    CB_Visualiza = new QCheckBox(QStringLiteral("Ver"), TabSheet3);
    CB_Visualiza->setGeometry(418, 314, 50, 22);
    B_Exporta = new QPushButton(QStringLiteral("Exportar"), TabSheet3);
    B_Exporta->setGeometry(466, 311, 68, 26);

    Popup = new QMenu(this);
    CodBarras = Popup->addAction(QStringLiteral("Código de barras"));
    Descrio = Popup->addAction(QStringLiteral("Descrição"));
    Preco = Popup->addAction(QStringLiteral("Preço"));
    DispLinha31 = Popup->addAction(QStringLiteral("Display linha 3"));
    DispLinha41 = Popup->addAction(QStringLiteral("Display linha 4"));

    // Bottom of the window.
    LTXT = new QLabel(this);
    LTXT->setGeometry(10, 400, 230, 24);
    BB_Teste = new QPushButton(QStringLiteral("Testar produto"), this);
    BB_Teste->setGeometry(250, 396, 110, 30);
    BB_Sair = new QPushButton(QStringLiteral("Sair"), this);
    BB_Sair->setGeometry(368, 396, 86, 30);
    BB_Ok = new QPushButton(QStringLiteral("OK"), this);
    BB_Ok->setGeometry(462, 396, 86, 30);

    // A check box's handler runs when code changes its state too.
    connect(CBDuasLinhas, &QCheckBox::toggled, this, &TF_Configuracoes::CBDuasLinhasClick);
    connect(CBQuatroLinhas, &QCheckBox::toggled, this, &TF_Configuracoes::CBQuatroLinhasClick);
    connect(ChkMsg, &QCheckBox::toggled, this, &TF_Configuracoes::ChkMsgClick);
    connect(CB_4Linhas, &QCheckBox::toggled, this, &TF_Configuracoes::CB_4LinhasClick);
    connect(CB_ShowPassword, &QCheckBox::toggled, this, &TF_Configuracoes::CB_ShowPasswordChange);
    connect(CB_ConnectionType, &QComboBox::currentIndexChanged, this, &TF_Configuracoes::CB_ConnectionTypeChange);
    connect(B_Align, &QPushButton::clicked, this, &TF_Configuracoes::B_AlignClick);
    connect(R_Del, &QRadioButton::clicked, this, &TF_Configuracoes::R_DelClick);
    connect(R_Fixo, &QRadioButton::clicked, this, &TF_Configuracoes::R_FixoClick);
    connect(BProcuraTXT, &QPushButton::clicked, this, &TF_Configuracoes::BProcuraTXTClick);
    connect(BB_Teste, &QPushButton::clicked, this, &TF_Configuracoes::BB_TesteClick);
    connect(BB_Sair, &QPushButton::clicked, this, &TF_Configuracoes::BB_SairClick);
    connect(BB_Ok, &QPushButton::clicked, this, &TF_Configuracoes::BB_OkClick);
    connect(B_Conecta, &QPushButton::clicked, this, &TF_Configuracoes::B_ConectaClick);
    connect(B_Desconecta, &QPushButton::clicked, this, &TF_Configuracoes::B_DesconectaClick);
    connect(B_Exporta, &QPushButton::clicked, this, &TF_Configuracoes::B_ExportaClick);
    connect(Popup, &QMenu::aboutToShow, this, &TF_Configuracoes::PopupPopup);
    connect(List_Campos, &QListWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { Popup->popup(List_Campos->viewport()->mapToGlobal(at)); });
    connect(CodBarras, &QAction::triggered, this, &TF_Configuracoes::CodBarrasClick);
    connect(Descrio, &QAction::triggered, this, &TF_Configuracoes::DescrioClick);
    connect(Preco, &QAction::triggered, this, &TF_Configuracoes::PrecoClick);
    connect(DispLinha31, &QAction::triggered, this, &TF_Configuracoes::DispLinha31Click);
    connect(DispLinha41, &QAction::triggered, this, &TF_Configuracoes::DispLinha41Click);
    E_Timer->installEventFilter(this);
}

bool TF_Configuracoes::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == E_Timer && event->type() == QEvent::FocusOut)
        E_TimerExit();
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
    SettingsToWindow();
    LayoutFileToWindow();
    if (Settings.SqlHabilitado) {
        ConnectSql();
        ExportAtStart();
        QCoreApplication::processEvents();
        LTXT->setText(QStringLiteral("Modo: Banco TXT exportado de SQL"));
        ETXTPath->setEnabled(false);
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
    SettingsToWindow();
    LayoutFileToWindow();
    setWindowTitle(kCaption);
}

void TF_Configuracoes::LayoutFileToWindow()
{
    // OK writes the layout back from these fields: fill them with what the
    // file holds, so that a save of something else keeps it.
    SgdLayout layout;
    if (!ReadSgdFile(kLookupSettingsFileName, layout))
        return;
    AlignMark = layout.alignMarker;
    ShowAlignment();
    E_SizeBC->setText(Q(layout.barcodeWidth));
    E_PadBC->setText(Q(layout.padChar));
    R_Fixo->setChecked(layout.fixed);
    R_Del->setChecked(!layout.fixed);
    SetFixedLayout(layout.fixed);
    E_Desc->setText(Q(layout.descriptionWidth));
    E_Price->setText(Q(layout.priceWidth));
}

void TF_Configuracoes::FormDestroy()
{
    platform::ExitProcess(0);
}

QString TF_Configuracoes::LocalIPAddress()
{
    // The address the terminals must be set to reach: the first IPv4
    // address that is not a loopback one.
    ifaddrs* all = nullptr;
    if (::getifaddrs(&all) != 0)
        return QString();
    QString found;
    for (ifaddrs* a = all; a && found.isEmpty(); a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || (a->ifa_flags & IFF_LOOPBACK))
            continue;
        char text[INET_ADDRSTRLEN];
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
        if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text))
            found = QString::fromLatin1(text).trimmed();
    }
    ::freeifaddrs(all);
    return found;
}

void TF_Configuracoes::SettingsToWindow()
{
    E_ZAVAVPort->setText(Q(Settings.Porta));
    CBDuasLinhas->setChecked(Settings.DuasLinhas);
    CBQuatroLinhas->setChecked(Settings.QuatroLinhas);
    ETXTPath->setText(Q(Settings.BDPath));
    ChkMsg->setChecked(Settings.MPadrao);
    if (!ChkMsg->isChecked()) {
        E_DLinha1->setEnabled(true);
        E_DLinha2->setEnabled(true);
        LDLine1->setEnabled(true);
        LDLine2->setEnabled(true);
        E_DLinha1->setText(Q(Settings.MGreet1));
        E_DLinha2->setText(Q(Settings.MGreet2));
        E_DLinha3->setText(Q(Settings.MGreet3));
        E_DLinha4->setText(Q(Settings.MGreet4));
    }
    SqlSettingsToWindow();
    ExportSettingsToWindow();
}

void TF_Configuracoes::SqlSettingsToWindow()
{
    // -1 clears the selection; other indexes out of range change nothing.
    if (Settings.TipoConexao >= -1 && Settings.TipoConexao < CB_ConnectionType->count())
        CB_ConnectionType->setCurrentIndex(Settings.TipoConexao);
    E_UserName->setText(Q(Settings.Usuario));
    E_Password->setText(Q(Settings.Senha));
    E_DataBase->setText(Q(Settings.BaseDados));
    E_ServerPort->setText(Q(Settings.PortaServidor));
    E_ServerIP->setText(Q(Settings.IPServidor));
    E_TableName->setText(Q(Settings.Tabela));
}

void TF_Configuracoes::ExportSettingsToWindow()
{
    E_Timer->setText(Q(Settings.TimerExpor));
    E_CodBarras->setText(Q(Settings.CCodBarras));
    E_Descricao->setText(Q(Settings.CDescricao));
    E_Preco->setText(Q(Settings.CPreco));
    E_Linha3->setText(Q(Settings.CLinha3));
    E_Linha4->setText(Q(Settings.CLinha4));
}

void TF_Configuracoes::WindowToSettings()
{
    Settings.Porta = S(E_ZAVAVPort->text());
    Settings.MGreet1 = S(E_DLinha1->text());
    Settings.MGreet2 = S(E_DLinha2->text());
    Settings.MGreet3 = S(E_DLinha3->text());
    Settings.MGreet4 = S(E_DLinha4->text());
    Settings.MPadrao = ChkMsg->isChecked();
    Settings.DuasLinhas = CBDuasLinhas->isChecked();
    Settings.QuatroLinhas = CBQuatroLinhas->isChecked();
    WindowToSqlSettings();
    WindowToExportSettings();
}

void TF_Configuracoes::WindowToSqlSettings()
{
    Settings.TipoConexao = CB_ConnectionType->currentIndex();
    Settings.Usuario = S(E_UserName->text());
    Settings.Senha = S(E_Password->text());
    Settings.BaseDados = S(E_DataBase->text());
    Settings.PortaServidor = S(E_ServerPort->text());
    Settings.IPServidor = S(E_ServerIP->text());
    Settings.Tabela = S(E_TableName->text());
}

void TF_Configuracoes::WindowToExportSettings()
{
    Settings.TimerExpor = S(E_Timer->text());
    Settings.CCodBarras = S(E_CodBarras->text());
    Settings.CDescricao = S(E_Descricao->text());
    Settings.CPreco = S(E_Preco->text());
    Settings.CLinha3 = S(E_Linha3->text());
    Settings.CLinha4 = S(E_Linha4->text());
}

void TF_Configuracoes::BB_SairClick()
{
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
    QDir::setCurrent(Q(Settings.AppFolder));
    WindowToSettings();
    if (E_PadBC->text().isEmpty())
        E_PadBC->setText(QStringLiteral(" "));
    bool saved;
    try {
        saved = WriteSgdFile(kLookupSettingsFileName, AlignMark, S(E_SizeBC->text()), S(E_PadBC->text()),
                             S(E_Desc->text()), S(E_Price->text()));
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
                           .arg(Q(Settings.AppFolder + kSettingsFileName), QString::fromLocal8Bit(std::strerror(error))));
        MarkModified();
        return;
    }
    if (LoadSettings())
        CheckSgdFile();
    if (GreetingChanged) {
        if (monitor_)
            monitor_->BAtualizaNow->setVisible(true);
        GreetingChanged = false;
    }
    if (Confirm(this, QStringLiteral("As Configurações do Software foram Alteradas\r\nDeseja Reiniciar o Servidor para que "
                                     "as alterações sejam aplicadas para os terminais?"))) {
        if (monitor_)
            monitor_->RestartServer(Q(Settings.Porta));
    }
    hide();
    setWindowTitle(kCaption);
}

// --- Display, greeting and TXT file -----------------------------------------

void TF_Configuracoes::CBDuasLinhasClick()
{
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
        Settings.MGreet1 = S(E_DLinha1->text());
        Settings.MGreet2 = S(E_DLinha2->text());
        Settings.MGreet3 = S(E_DLinha3->text());
        Settings.MGreet4 = S(E_DLinha4->text());
        for (QWidget* w : std::initializer_list<QWidget*>{E_DLinha2, E_DLinha3, E_DLinha4, LDLine1, LDLine2, LDLine3, LDLine4})
            w->setEnabled(false);
    } else {
        Settings.MPadrao = false;
        for (QWidget* w : std::initializer_list<QWidget*>{E_DLinha1, E_DLinha2, LDLine1, LDLine2})
            w->setEnabled(true);
        GreetingChanged = true;
    }
    MarkModified();
}

void TF_Configuracoes::B_AlignClick()
{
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
    if (!fixed) {
        E_Desc->clear();
        E_Price->clear();
    }
    for (QWidget* w : std::initializer_list<QWidget*>{L_Desc, L_Price, E_Desc, E_Price, L_Size, Shape1, Shape2, Shape7,
                                                      Shape9, Shape10})
        w->setVisible(fixed);
}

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
    SplitTxtName(chosen);
    const QString fileName = ExportDir + ExportName;
    QDir::setCurrent(Q(Settings.AppFolder));
    B_DesconectaClick();
    ETXTPath->setText(fileName);
    if (!QFileInfo::exists(fileName)) {
        ErrorBox(this, QStringLiteral("O arquivo de dados esta vazio\rConfigure o Banco de Dados"));
        QFile file(fileName);
        if (!file.open(QIODevice::WriteOnly) || file.write("1", 1) != 1) {
            ErrorBox(this, QStringLiteral("Não foi possível criar o arquivo \"%1\": %2").arg(fileName, file.errorString()));
            return;
        }
        file.close();
    }
    Settings.BDPath = S(fileName);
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
    if (Settings.BDPath.empty()) {
        Message(this, QStringLiteral("Selecione um arquivo de Banco de Dados"));
        return;
    }
    if (F_Teste) {
        F_Teste->ApplyDisplayMode(CBDuasLinhas->isChecked());
        F_Teste->show();
    }
}

// --- SQL source and export ----------------------------------------------------

void TF_Configuracoes::ConnectSql()
{
    if (CB_ConnectionType->currentText().isEmpty()) {
        Message(this, QStringLiteral("Escolha o tipo de conexão"));
        return;
    }
    DbSetParam(0, std::to_string(CB_ConnectionType->currentIndex()).c_str());
    DbSetParam(1, S(E_UserName->text()).c_str());
    DbSetParam(2, S(E_Password->text()).c_str());
    DbSetParam(3, S(E_DataBase->text()).c_str());
    DbSetParam(4, S(E_ServerPort->text()).c_str());
    DbSetParam(5, S(E_ServerIP->text()).c_str());
    DbSetParam(6, S(E_TableName->text()).c_str());
    const int32_t code = DbConnect();
    switch (code) {
    case 0: {
        B_Exporta->setEnabled(true);
        B_Desconecta->setEnabled(true);
        B_Conecta->setEnabled(false);
        LInfo->setText(QStringLiteral("CONECTED"));
        SetColour(LInfo, QColor(0, 128, 0));
        LInfo->show();
        DbBindDataSet(&vDataSet);
        DataSourceEnabled = true;
        static char names[255][256];
        std::memset(names, 0, sizeof names);
        const int32_t n = DbGetFieldNames(names);
        for (int32_t i = 0; i <= n && i < 255; ++i) {
            names[i][255] = '\0';
            List_Campos->addItem(QString::fromUtf8(names[i]));
        }
        Settings.SqlHabilitado = true;
        Settings.TxtHabilitado = false;
        break;
    }
    case -1:
        LInfo->setText(QStringLiteral("CONNECION_ERROR"));
        SetColour(LInfo, QColor(255, 0, 0));
        LInfo->show();
        break;
    case -2:
        LInfo->setText(QStringLiteral("QUERY_ERROR"));
        SetColour(LInfo, QColor(255, 0, 0));
        LInfo->show();
        break;
    case 1:
        LInfo->setText(QStringLiteral("CONNECTION_EXIST"));
        SetColour(LInfo, QColor(0, 0, 255));
        LInfo->show();
        break;
    default:
        break;
    }
}

void TF_Configuracoes::B_ConectaClick()
{
    ConnectSql();
    MarkModified();
}

void TF_Configuracoes::B_DesconectaClick()
{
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
    if (odbc)
        E_ServerPort->setEnabled(false);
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
    const long long minutes = E_Timer->text().toLongLong(&ok);
    if (!ok) {
        ErrorBox(this, QStringLiteral("\"%1\" não é um número inteiro de minutos.").arg(E_Timer->text()));
        return;
    }
    if (minutes < 10)
        E_Timer->setText(QStringLiteral("10"));
}

void TF_Configuracoes::CB_4LinhasClick()
{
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
    DbSetFieldMap(CB_4Linhas->isChecked() ? 1 : 0, DbStatus, S(E_CodBarras->text()).c_str(),
                  S(E_Descricao->text()).c_str(), S(E_Preco->text()).c_str(), S(E_Linha3->text()).c_str(),
                  S(E_Linha4->text()).c_str());
    DbStatus[255] = '\0';
    if (std::strcmp(DbStatus, "Failure") == 0) {
        Message(this, QStringLiteral("Erro - Campos não podem estar em branco"));
        MarkModified();
        return;
    }
    ExportSeparator = ";";
    const QString chosen = platform::ChooseSaveFile(this, QStringLiteral("Exportar para"), ExportPath);
    if (chosen.isEmpty()) {
        MarkModified();
        return;
    }
    SplitTxtName(chosen);
    ExportPath = ExportDir + ExportName;
    QDir::setCurrent(Q(Settings.AppFolder));
    const bool ok = DbExportTxt(ExportSeparator.c_str(), S(ExportPath).c_str(), DbStatus) != 0;
    DbStatus[255] = '\0';
    if (ok) {
        // The terminals switch to the new file only once it is written.
        Settings.BDPath = S(ExportPath);
        ETXTPath->setText(ExportPath);
        ETXTPath->setEnabled(false);
        if (monitor_)
            monitor_->UpdateTrayIcon();
        LTXT->setText(QStringLiteral("Banco TXT exportado de SQL"));
        if (monitor_)
            monitor_->Label2->setText(QStringLiteral("Banco de dados SQL"));
        E_SizeBC->setText(QStringLiteral("13"));
        // The exported file itself, in the desktop's text viewer.
        if (CB_Visualiza->isChecked())
            platform::OpenDocument(ExportPath);
        DbSetExportInterval(IntervalMilliseconds(E_Timer->text()));
        if (monitor_)
            monitor_->WarmLookup();
    } else {
        Message(this, QStringLiteral("Erro - Exportar .txt"));
    }
    if (monitor_) {
        monitor_->ExportResult(ok, QString::fromUtf8(DbStatus), false);
        monitor_->CheckProductFile();
    }
    MarkModified();
}

void TF_Configuracoes::ExportAtStart()
{
    DbSetFieldMap(Settings.QuatroLinhas ? 1 : 0, DbStatus, Settings.CCodBarras.c_str(), Settings.CDescricao.c_str(),
                  Settings.CPreco.c_str(), Settings.CLinha3.c_str(), Settings.CLinha4.c_str());
    DbStatus[255] = '\0';
    if (std::strcmp(DbStatus, "Failure") == 0) {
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
    const bool ok = DbExportTxt(ExportSeparator.c_str(), Settings.BDPath.c_str(), DbStatus) != 0;
    DbStatus[255] = '\0';
    // Set even after a failure: the library tries again at each tick.
    DbSetExportInterval(IntervalMilliseconds(Q(Settings.TimerExpor)));
    if (monitor_) {
        monitor_->ExportResult(ok, QString::fromUtf8(DbStatus), true);
        monitor_->CheckProductFile();
    }
}
