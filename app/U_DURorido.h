// The main window: the terminal service's start-up and shut-down, the
// terminals' events and answers, the tray icon and its menu.
#pragma once

#include <QSystemTrayIcon>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "BarcodeInput.h"
#include "NotFoundLog.h"
#include "TerminalBoard.h"
#include "U_Operacao.h"
#include "ScaleLabel.h"
#include "Zu_doravi_ruv.h"

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class TF_Configuracoes;

inline constexpr const char* kProgramVersion = "5.01";

class TF_Monitor : public QWidget {
public:
    // Builds the controls and runs FormCreate, the whole service start-up.
    TF_Monitor();
    ~TF_Monitor() override;

    // The configuration window, created after this one.
    void SetConfiguracoes(TF_Configuracoes* config) { configuracoes_ = config; }

    // Operations other windows use.
    void ApplyLineLayout(bool fourLines);
    void UpdateTrayIcon();
    void RestartServer(const QString& portText);
    void ShowBalloon(const QString& text, QSystemTrayIcon::MessageIcon icon = QSystemTrayIcon::Information);

    // What staff must know is wrong: shown in the status text (LStatus) and
    // the tray icon's tooltip, logged once when it starts and when it ends,
    // and for some a balloon. An empty text ends the problem.
    enum class Problem { Port, ProductFile, Export, Stale };
    void SetProblem(Problem problem, const QString& text, bool balloon, const QString& resolved = QString());
    QString StatusText() const;
    // The status line (port, terminals, products, the file's age, the last
    // export) in the window and the tooltip, and the stale-price alarm: every
    // 10 seconds and at each event that changes them.
    void RefreshStatus();
    QString statusLine() const;
    // The clock the status and the alarm go by; tests set their own.
    void SetClock(std::time_t (*clock)()) { clock_ = clock; }
    // Loads the product file's index now, so that no shopper waits for it:
    // at start-up, after a file is chosen and after an export by button.
    void WarmLookup();
    // Notes whether the product file (BDPath) can be read; after start-up,
    // exports, the choice of a file and lookups that find nothing.
    void CheckProductFile();
    // Export-finished notice: any thread; the balloon appears on the GUI thread.
    static void TxtUpdated();
    // A repeat's outcome, from the library's thread: passed to ExportResult
    // on the GUI thread.
    static void TxtResult(uint8_t ok, const char* status);
    // What an export's outcome means for staff: a failure is shown and
    // logged (a balloon when asked, once per streak of failures), a success
    // ends it; repeated barcodes are logged.
    void ExportResult(bool ok, const QString& status, bool balloon);

    // Event handlers.
    void FormCreate();
    void FormDestroy();
    void AppPropertiesMinimize();
    void BMinimizarClick();
    void TIconDblClick();
    void M_RestaurarClick();
    void M_ConfigurarClick();
    void M_VersoesClick();
    void M_OperacaoClick();
    TF_Operacao* operacaoWindow() const { return operacao_.get(); }
    // Today's not-found barcodes by count, as the operations window lists them.
    std::vector<std::pair<std::string, int>> NotFoundToday();
    void M_SairClick();
    void BAtualizaNowClick();
    void CBLogClick();
    void TTimeOutTimer();
    void TPortRetryTimer();
    void WMTerminalConnection(intptr_t lparam);
    void WMTerminalChar(uintptr_t wparam, intptr_t lparam);

    // Query answering.
    bool LookupProduct();
    bool LookupScaleLabel(const ScaleLabel& label, bool weight);
    void NotFound(const std::string& code);
    std::string TakeFound();
    void SendAnswer();

    // Controls.
    QPushButton* BMinimizar;
    QAction* M_Sair;
    QAction* M_Versoes;
    QAction* M_Operacao;
    std::unique_ptr<TF_Operacao> operacao_;
    QAction* M_Configurar;
    QAction* M_Restaurar;
    QMenu* PopupMenu;
    QSystemTrayIcon* TIcon;
    QTimer* TTimeOut;
    QLineEdit* EdtTerm;
    QLineEdit* EdtCodBarra;
    QLineEdit* EdtDesc;
    QLineEdit* EdtPreco;
    QLabel* LblCodBarra;
    QLabel* LblDesc;
    QLabel* LblPreco;
    QLabel* LblTerm;
    QLabel* Label1;
    QPushButton* BAtualizaNow;
    QLabel* Label2;
    QPlainTextEdit* MLog;
    QCheckBox* CBLog;
    QLineEdit* EdtInfo01;
    QLineEdit* EdtInfo02;
    QLabel* LblLinha3;
    QLabel* LblLinha4;
    QLabel* LStatus;
    QLabel* LStatusLine;
    QTimer* TPortRetry;

    // State, for tests and the other windows.
    bool serverRunning() const { return serverRunning_; }
    const QString& balloonText() const { return balloonText_; }
    const QString& trayIconName() const { return trayIconName_; }
    const std::string& lookupVersion() const { return lookupVersion_; }
    // The versions box's text.
    QString VersionsText() const;
    // The barcode being gathered for a terminal (bytes).
    std::string PendingCode(uint16_t terminal) const;
    // How often terminal events woke the GUI thread.
    uint64_t linkWakeUps() const
    {
        std::lock_guard<std::mutex> guard(linkMutex_);
        return linkWakeUps_;
    }

protected:
    bool event(QEvent* e) override;
    void changeEvent(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    // The program's stand-in for a window handle, registered with the
    // terminal link library.
    struct LinkTarget {
        LinkWindow base;
        TF_Monitor* owner;
    };
    static void PostFromLink(LinkWindow* window, uint32_t message, uintptr_t wparam, intptr_t lparam);

    void BuildControls();
    void RegisterWithLink();
    // Starts the link on the port and reports a failure, retried every 10
    // seconds. True when the terminals are served.
    bool StartTerminalServer(int32_t port);
    void ShowStatus();
    void Greet(uint16_t terminal);
    void Answer(uint16_t terminal);
    void ScheduleShow();

    TF_Configuracoes* configuracoes_ = nullptr;
    LinkTarget linkTarget_;
    // Terminal events from the library's thread, drained by the GUI thread.
    struct LinkEventData {
        uint32_t message = 0;
        uintptr_t wparam = 0;
        intptr_t lparam = 0;
    };
    mutable std::mutex linkMutex_;
    std::deque<LinkEventData> linkEvents_;
    bool linkWakePending_ = false;
    uint64_t linkWakeUps_ = 0;
    bool serverRunning_ = false;
    bool firstTime_ = true;
    int timeOutLimit_ = 0;
    BarcodeInput inputs_;
    std::map<uint16_t, uint64_t> connections_;  // connection count per terminal number, for the greeting
    // Back to the greeting after an answer: when each terminal's last
    // answer has been on show long enough (one entry a terminal: another
    // answer moves it, a disconnection removes it).
    std::map<uint16_t, std::chrono::steady_clock::time_point> greetBack_;
    QTimer* TGreetBack = nullptr;
    void GreetBackTick();
    QTimer* TStatus = nullptr;
    std::time_t (*clock_)() = nullptr;
    std::optional<bool> lastExportOk_;
    std::unique_ptr<NotFoundLog> notFoundLog_;
    TerminalBoard board_;
    bool lastFound_ = false;  // the last answer's
    std::time_t Now() const;
    void ShowOperations(std::time_t now);
    // The product file's line count, counted on a thread of its own for
    // each new version of the file (identity, size, modification time).
    struct ProductCount {
        unsigned long long device = 0, inode = 0;
        long long size = -1, mtime = 0;
        std::optional<long long> lines;
        bool counting = false;
    } productCount_;
    uint64_t nextConnection_ = 0;
    std::string codBarra_;  // the bytes EdtCodBarra shows
    uint16_t shownTerminal_ = 0;  // what EdtTerm shows
    bool showPending_ = false;
    bool statusPending_ = false;
    void ScheduleStatus();
    std::string desc_, preco_, info01_, info02_;
    std::string lookupVersion_;
    QString designCaption_;
    QString balloonText_;
    QString trayIconName_;
    std::map<Problem, QString> problems_;
    int32_t retryPort_ = 0;
};

// The three windows of the process.
extern TF_Monitor* F_Monitor;

// Reads a port setting: the integer the whole text spells, otherwise 0.
int32_t PortFromText(const QString& text);
// The port that text names when it is one a server can listen on (1 to
// 65535), otherwise 0.
int32_t ListenPortFromText(const QString& text);
// Why a port could not be opened, in words for staff.
QString PortErrorText(int error);
