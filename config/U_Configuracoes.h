// The configuration window: the terminals' port, display mode and greeting,
// the TXT product file and its layout, the SQL source with its column
// mapping and export.
#pragma once

#include <QWidget>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QAction;
class QPushButton;
class QRadioButton;
class QTabWidget;
class TF_Monitor;

class TF_Configuracoes : public QWidget {
public:
    explicit TF_Configuracoes(TF_Monitor* monitor);
    ~TF_Configuracoes() override;

    // Window.
    void FormCreate();
    void FormShow();
    void FormDestroy();
    void BB_SairClick();
    void BB_OkClick();
    void SettingsToWindow();
    void WindowToSettings();
    void FeatureSettingsToWindow();
    void WindowToFeatureSettings();
    void SqlSettingsToWindow();
    void WindowToSqlSettings();
    void ExportSettingsToWindow();
    void WindowToExportSettings();
    static QString LocalIPAddress();

    // Display, greeting and TXT file.
    void CBDuasLinhasClick();
    void CBQuatroLinhasClick();
    void ChkMsgClick();
    void B_AlignClick();
    void ShowAlignment();
    void R_DelClick();
    void R_FixoClick();
    void SetFixedLayout(bool fixed);
    // The layout fields from the lookup settings file "ro_roz.ini".
    void LayoutFileToWindow();
    void BProcuraTXTClick();
    void BB_TesteClick();

    // SQL source and export.
    void ConnectSql();
    void ExportAtStart();
    void ClearDuplicateMapping();
    void B_ConectaClick();
    void B_DesconectaClick();
    void CB_ConnectionTypeChange();
    void CB_ShowPasswordChange();
    void E_TimerExit();
    void CB_4LinhasClick();
    void PopupPopup();
    void CodBarrasClick();
    void DescrioClick();
    void PrecoClick();
    void DispLinha31Click();
    void DispLinha41Click();
    void B_ExportaClick();

    // Controls.
    QTabWidget* PageControl1;
    QWidget* TabSheet1;
    QWidget* TabSheet2;
    QWidget* TabSheet3;
    // Features of later versions: the greeting's return after an answer (on
    // the terminals page) and the shop's scale labels (a page of their own).
    QWidget* TabSheet4;
    QLabel* L_VoltarSaudacao;
    QLineEdit* E_VoltarSaudacao;
    QLabel* L_IdadeMaxima;
    QLineEdit* E_IdadeMaxima;
    QCheckBox* CB_Balanca;
    QLineEdit* E_BalancaPrefixo;
    QLineEdit* E_BalancaCodigoInicio;
    QLineEdit* E_BalancaCodigoTamanho;
    QLineEdit* E_BalancaValorInicio;
    QLineEdit* E_BalancaValorTamanho;
    QRadioButton* R_BalancaPreco;
    QRadioButton* R_BalancaPeso;
    QCheckBox* CB_ShowPassword;
    QLineEdit* E_Timer;
    QLabel* L_Timer;
    QFrame* Shape10;
    QFrame* Shape9;
    QMenu* Popup;
    QAction* CodBarras;
    QAction* Descrio;
    QAction* Preco;
    QAction* DispLinha31;
    QAction* DispLinha41;
    QGroupBox* GB_Parametros;
    QLabel* LInfo;
    QLineEdit* E_UserName;
    QLineEdit* E_Password;
    QLineEdit* E_ServerPort;
    QLineEdit* E_ServerIP;
    QLineEdit* E_DataBase;
    QLineEdit* E_TableName;
    QComboBox* CB_ConnectionType;
    QPushButton* B_Conecta;
    QPushButton* B_Desconecta;
    QGroupBox* GB_Campos;
    QListWidget* List_Campos;
    QCheckBox* CB_Visualiza;
    QPushButton* B_Exporta;
    QGroupBox* GB_CamposSelec;
    QLabel* L_Line3;
    QLabel* L_Line4;
    QLineEdit* E_CodBarras;
    QLineEdit* E_Descricao;
    QLineEdit* E_Preco;
    QLineEdit* E_Linha3;
    QLineEdit* E_Linha4;
    QCheckBox* CB_4Linhas;
    QLabel* L_IP;
    QLabel* L_Port;
    QLineEdit* E_ZAVAVPort;
    QGroupBox* GB_Menssagem;
    QLabel* LDLine1;
    QLabel* LDLine2;
    QLabel* LDLine3;
    QLabel* LDLine4;
    QCheckBox* CBDuasLinhas;
    QCheckBox* CBQuatroLinhas;
    QCheckBox* ChkMsg;
    QLineEdit* E_DLinha1;
    QLineEdit* E_DLinha2;
    QLineEdit* E_DLinha3;
    QLineEdit* E_DLinha4;
    QLineEdit* ETXTPath;
    QPushButton* BProcuraTXT;
    QLineEdit* E_SizeBC;
    QLineEdit* E_PadBC;
    QPushButton* B_Align;
    QLabel* L_Align;
    QRadioButton* R_Del;
    QRadioButton* R_Fixo;
    QLineEdit* E_Desc;
    QLabel* L_Desc;
    QLineEdit* E_Price;
    QLabel* L_Price;
    QLabel* L_Size;
    QFrame* Shape7;
    QFrame* Shape1;
    QFrame* Shape2;
    QPushButton* BB_Teste;
    QPushButton* BB_Sair;
    QPushButton* BB_Ok;
    QLabel* LTXT;

    // Window state.
    std::string AlignMark;
    bool GreetingChanged = false;
    std::vector<QLineEdit*> MappingEdits;
    QString ExportDir;
    QString ExportName;
    QString ExportPath;
    std::string ExportSeparator;
    // The in-memory dataset handed to the database access library, and
    // whether its data source is active.
    void* vDataSet = nullptr;
    bool DataSourceEnabled = false;

    bool modified() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Pages.cpp: the controls, one function a page.
    void BuildControls();
    void BuildTerminalsPage();
    void BuildTxtPage();
    void BuildSqlPage();
    void BuildScalePage();
    void BuildBottom();
    void ConnectHandlers();
    void MarkModified();
    void MapSelectedTo(QLineEdit* target);
    // The dialog's name with its extension made ".txt", split into folder
    // (with its trailing "/") and file name.
    void SplitTxtName(const QString& chosen);

    TF_Monitor* monitor_;
};

extern TF_Configuracoes* F_Configuracoes;

// Export interval: minutes as typed, in milliseconds for the library; not a
// number gives 0, and more than 32 bits holds is capped, not wrapped.
int32_t IntervalMilliseconds(const QString& minutes);
