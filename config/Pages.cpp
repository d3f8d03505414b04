// The configuration window's controls, one function a page.
#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include "Sq_access.h"
#include "U_Configuracoes.h"

namespace {

// Fixed-size label at an absolute position. The parent owns it, so callers may drop the pointer,
// as the unnamed labels below do.
QLabel* label(QWidget* parent, const QString& text, int x, int y, int w = 110)
{
    auto* l = new QLabel(text, parent);
    l->setGeometry(x, y, w, 22);
    return l;
}

QLineEdit* edit(QWidget* parent, int x, int y, int w)
{
    auto* e = new QLineEdit(parent);
    e->setGeometry(x, y, w, 24);
    return e;
}

// lower() puts the box beneath its siblings, so the labels and edits it outlines, created earlier,
// still draw on top and take the mouse.
QFrame* frame(QWidget* parent, int x, int y, int w, int h)
{
    auto* f = new QFrame(parent);
    f->setFrameShape(QFrame::Box);
    f->setGeometry(x, y, w, h);
    f->lower();
    return f;
}

}  // namespace

// The four pages are created without a parent and owned by the tab widget once added; their tab
// indexes follow the order of addTab. ConnectHandlers runs last because it wires signals of
// widgets that every builder creates.
void TF_Configuracoes::BuildControls()
{
    setWindowTitle(QStringLiteral("Configurações"));
    resize(560, 440);
    PageControl1 = new QTabWidget(this);
    PageControl1->setGeometry(8, 8, 544, 380);
    TabSheet1 = new QWidget;
    TabSheet2 = new QWidget;
    TabSheet3 = new QWidget;
    PageControl1->addTab(TabSheet1, QStringLiteral("Terminais"));
    PageControl1->addTab(TabSheet2, QStringLiteral("Arquivo TXT"));
    PageControl1->addTab(TabSheet3, QStringLiteral("Banco SQL"));
    TabSheet4 = new QWidget;
    PageControl1->addTab(TabSheet4, QStringLiteral("Balança"));
    BuildTerminalsPage();
    BuildTxtPage();
    BuildSqlPage();
    BuildScalePage();
    BuildBottom();
    ConnectHandlers();
}

// The terminals: port, display lines, greeting.
void TF_Configuracoes::BuildTerminalsPage()
{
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
    // Both numbers are checked only on OK, where WindowToFeatureSettings keeps the old value for
    // text outside 0 to 3600 seconds or 0 to 8760 hours.
    L_VoltarSaudacao = label(TabSheet1, QStringLiteral("Voltar à saudação após (s):"), 10, 300, 190);
    E_VoltarSaudacao = edit(TabSheet1, 200, 298, 60);
    E_VoltarSaudacao->setToolTip(QStringLiteral("Segundos que a resposta fica no terminal antes de a saudação voltar; 0: nunca"));
    L_IdadeMaxima = label(TabSheet1, QStringLiteral("Alarme: arquivo com mais de (h):"), 280, 300, 200);
    E_IdadeMaxima = edit(TabSheet1, 480, 298, 44);
    E_IdadeMaxima->setToolTip(QStringLiteral("Horas sem arquivo de produtos novo até o alarme de preços desatualizados; 0: sem alarme"));
}

// The TXT product file and its layout.
void TF_Configuracoes::BuildTxtPage()
{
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
    // The arrow and its label start as ShowAlignment shows an empty alignment mark, meaning right
    // alignment.
    B_Align = new QPushButton(QStringLiteral(">"), TabSheet2);
    B_Align->setGeometry(190, 121, 30, 26);
    L_Align = label(TabSheet2, QStringLiteral("a Direita"), 228, 124, 120);
    L_Size = label(TabSheet2, QStringLiteral("Larguras dos campos"), 10, 164, 200);
    L_Desc = label(TabSheet2, QStringLiteral("Descrição:"), 10, 194, 130);
    E_Desc = edit(TabSheet2, 150, 192, 50);
    L_Price = label(TabSheet2, QStringLiteral("Preço:"), 10, 226, 130);
    E_Price = edit(TabSheet2, 150, 224, 50);
    // Shape7 surrounds the whole width block, and the others outline each width label and edit.
    // They are created after those controls and pushed below them by frame().
    Shape7 = frame(TabSheet2, 4, 160, 260, 96);
    Shape1 = frame(TabSheet2, 146, 189, 58, 30);
    Shape2 = frame(TabSheet2, 146, 221, 58, 30);
    Shape9 = frame(TabSheet2, 6, 190, 136, 28);
    Shape10 = frame(TabSheet2, 6, 222, 136, 28);
    // Starts in delimited mode, with the width labels, edits and frames hidden and the width edits
    // cleared. LayoutFileToWindow switches to fixed when the saved layout says so.
    SetFixedLayout(false);
}

// The SQL source: connection, the table's columns, their mapping, the export.
void TF_Configuracoes::BuildSqlPage()
{
    GB_Parametros = new QGroupBox(QStringLiteral("Conexão"), TabSheet3);
    GB_Parametros->setGeometry(6, 4, 250, 300);
    CB_ConnectionType = new QComboBox(GB_Parametros);
    CB_ConnectionType->setGeometry(90, 22, 150, 24);
    // Item i is the library's connection type i, the same index SetParams passes as the type.
    for (int i = 0; i < DB_CONNECTION_TYPE_COUNT; ++i)
        CB_ConnectionType->addItem(QString::fromUtf8(DbConnectionTypes[i]));
    // No type is chosen until SqlSettingsToWindow sets one, so ConnectSql refuses to connect
    // meanwhile. currentIndexChanged is not connected yet, so neither this call nor the addItem
    // calls run CB_ConnectionTypeChange.
    CB_ConnectionType->setCurrentIndex(-1);
    label(GB_Parametros, QStringLiteral("Tipo:"), 8, 24, 80);
    label(GB_Parametros, QStringLiteral("Usuário:"), 8, 54, 80);
    E_UserName = edit(GB_Parametros, 90, 52, 150);
    label(GB_Parametros, QStringLiteral("Senha:"), 8, 84, 80);
    E_Password = edit(GB_Parametros, 90, 82, 150);
    // CB_ShowPassword switches the echo mode back and forth.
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
    // Empty, and hidden by FormCreate, until a connect or disconnect result is shown.
    LInfo = label(TabSheet3, QString(), 10, 310, 240);
    GB_Campos = new QGroupBox(QStringLiteral("Campos da tabela"), TabSheet3);
    GB_Campos->setGeometry(262, 4, 120, 300);
    List_Campos = new QListWidget(GB_Campos);
    List_Campos->setGeometry(6, 22, 108, 270);
    // A right-click emits customContextMenuRequested, which ConnectHandlers turns into the Popup
    // menu.
    List_Campos->setContextMenuPolicy(Qt::CustomContextMenu);
    GB_CamposSelec = new QGroupBox(QStringLiteral("Campos do arquivo"), TabSheet3);
    GB_CamposSelec->setGeometry(388, 4, 146, 300);
    // The source column for each target is typed in or filled from the Popup menu.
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

    // Each action copies the selected column name into the matching target edit.
    Popup = new QMenu(this);
    CodBarras = Popup->addAction(QStringLiteral("Código de barras"));
    Descrio = Popup->addAction(QStringLiteral("Descrição"));
    Preco = Popup->addAction(QStringLiteral("Preço"));
    DispLinha31 = Popup->addAction(QStringLiteral("Display linha 3"));
    DispLinha41 = Popup->addAction(QStringLiteral("Display linha 4"));
}

// The shop's scale labels: where the item code and the value are in the
// 13-digit code the scale prints.
void TF_Configuracoes::BuildScalePage()
{
    CB_Balanca = new QCheckBox(QStringLiteral("Ler etiquetas de balança"), TabSheet4);
    CB_Balanca->setGeometry(10, 12, 300, 22);
    label(TabSheet4, QStringLiteral("Começam com:"), 10, 50, 150);
    E_BalancaPrefixo = edit(TabSheet4, 170, 48, 60);
    label(TabSheet4, QStringLiteral("Código do item: posição"), 10, 86, 160);
    // Each length edit sits between its position edit and the "dígitos" label, so the row reads as
    // position, length, digits.
    E_BalancaCodigoInicio = edit(TabSheet4, 170, 84, 40);
    label(TabSheet4, QStringLiteral("dígitos"), 250, 86, 60);
    E_BalancaCodigoTamanho = edit(TabSheet4, 216, 84, 30);
    label(TabSheet4, QStringLiteral("Valor: posição"), 10, 122, 160);
    E_BalancaValorInicio = edit(TabSheet4, 170, 120, 40);
    label(TabSheet4, QStringLiteral("dígitos"), 250, 122, 60);
    E_BalancaValorTamanho = edit(TabSheet4, 216, 120, 30);
    // The two radios share a parent and so exclude each other. Price is the default until
    // FeatureSettingsToWindow applies the saved choice.
    R_BalancaPreco = new QRadioButton(QStringLiteral("O valor é o preço (em centavos)"), TabSheet4);
    R_BalancaPreco->setGeometry(10, 158, 320, 22);
    R_BalancaPeso = new QRadioButton(QStringLiteral("O valor é o peso (em gramas)"), TabSheet4);
    R_BalancaPeso->setGeometry(10, 184, 320, 22);
    R_BalancaPreco->setChecked(true);
    // Positions count from 1; WindowToFeatureSettings accepts starts of 1 to 13 and lengths of 1
    // to 12.
    label(TabSheet4, QStringLiteral("Posições de 1 a 12 no código de 13 dígitos; o 13º é o dígito verificador."),
          10, 220, 520);
}

// A row below the tab widget, which ends at y 388; LTXT shows the current data mode.
void TF_Configuracoes::BuildBottom()
{
    LTXT = new QLabel(this);
    LTXT->setGeometry(10, 400, 230, 24);
    BB_Teste = new QPushButton(QStringLiteral("Testar produto"), this);
    BB_Teste->setGeometry(250, 396, 110, 30);
    BB_Sair = new QPushButton(QStringLiteral("Sair"), this);
    BB_Sair->setGeometry(368, 396, 86, 30);
    BB_Ok = new QPushButton(QStringLiteral("OK"), this);
    BB_Ok->setGeometry(462, 396, 86, 30);
}

void TF_Configuracoes::ConnectHandlers()
{
    // A check box's handler runs when code changes its state too.
    connect(CBDuasLinhas, &QCheckBox::toggled, this, &TF_Configuracoes::CBDuasLinhasClick);
    connect(CBQuatroLinhas, &QCheckBox::toggled, this, &TF_Configuracoes::CBQuatroLinhasClick);
    connect(ChkMsg, &QCheckBox::toggled, this, &TF_Configuracoes::ChkMsgClick);
    connect(CB_4Linhas, &QCheckBox::toggled, this, &TF_Configuracoes::CB_4LinhasClick);
    connect(CB_ShowPassword, &QCheckBox::toggled, this, &TF_Configuracoes::CB_ShowPasswordChange);
    connect(CB_ConnectionType, &QComboBox::currentIndexChanged, this, &TF_Configuracoes::CB_ConnectionTypeChange);
    connect(B_Align, &QPushButton::clicked, this, &TF_Configuracoes::B_AlignClick);
    // Radio buttons use clicked, which only a user action or click() emits, so setChecked while a
    // layout loads does not run these.
    connect(R_Del, &QRadioButton::clicked, this, &TF_Configuracoes::R_DelClick);
    connect(R_Fixo, &QRadioButton::clicked, this, &TF_Configuracoes::R_FixoClick);
    connect(BProcuraTXT, &QPushButton::clicked, this, &TF_Configuracoes::BProcuraTXTClick);
    connect(BB_Teste, &QPushButton::clicked, this, &TF_Configuracoes::BB_TesteClick);
    connect(BB_Sair, &QPushButton::clicked, this, &TF_Configuracoes::BB_SairClick);
    connect(BB_Ok, &QPushButton::clicked, this, &TF_Configuracoes::BB_OkClick);
    connect(B_Conecta, &QPushButton::clicked, this, &TF_Configuracoes::B_ConectaClick);
    connect(B_Desconecta, &QPushButton::clicked, this, &TF_Configuracoes::B_DesconectaClick);
    connect(B_Exporta, &QPushButton::clicked, this, &TF_Configuracoes::B_ExportaClick);
    // Enables the menu's entries from the current selection just before the menu appears.
    connect(Popup, &QMenu::aboutToShow, this, &TF_Configuracoes::PopupPopup);
    // The list widget reports the point in viewport coordinates, hence the viewport's mapToGlobal.
    connect(List_Campos, &QListWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { Popup->popup(List_Campos->viewport()->mapToGlobal(at)); });
    connect(CodBarras, &QAction::triggered, this, &TF_Configuracoes::CodBarrasClick);
    connect(Descrio, &QAction::triggered, this, &TF_Configuracoes::DescrioClick);
    connect(Preco, &QAction::triggered, this, &TF_Configuracoes::PrecoClick);
    connect(DispLinha31, &QAction::triggered, this, &TF_Configuracoes::DispLinha31Click);
    connect(DispLinha41, &QAction::triggered, this, &TF_Configuracoes::DispLinha41Click);
    // Focus leaving the interval edit runs E_TimerExit through eventFilter.
    E_Timer->installEventFilter(this);
    // textEdited fires only on typing, not on setText, so filling these from the settings does not
    // mark the window modified.
    for (QLineEdit* e : {E_VoltarSaudacao, E_IdadeMaxima, E_BalancaPrefixo, E_BalancaCodigoInicio, E_BalancaCodigoTamanho,
                         E_BalancaValorInicio, E_BalancaValorTamanho})
        connect(e, &QLineEdit::textEdited, this, [this] { MarkModified(); });
    // clicked, not toggled, for the same reason: only a change the user makes marks the window.
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{CB_Balanca, R_BalancaPreco, R_BalancaPeso})
        connect(b, &QAbstractButton::clicked, this, [this] { MarkModified(); });
}
