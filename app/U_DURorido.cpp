#include "U_DURorido.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "ActivityLog.h"
#include "Platform.h"
#include "Processes.h"
#include "Ro_roz.h"
#include "ScaleLabel.h"
#include "Settings.h"
#include "Sq_access.h"
#include "StatusLine.h"
#include "Text.h"
#include "TextFit.h"
#include "U_Configuracoes.h"
#include "WindowText.h"

TF_Monitor* F_Monitor = nullptr;

// The tray icons live in a resource of the windows' static library: without
// a reference the linker drops it and the icons come out blank.
static void LoadIconResources()
{
    Q_INIT_RESOURCE(resources);
}

namespace {

// Wakes the GUI thread for the terminal events queued since the last one.
constexpr int kLinkWake = QEvent::User + 101;
constexpr int kTimeOutIntervalMs = 250;  // four ticks: about a second
constexpr std::size_t kMaxGreetingLine = 80;
constexpr int kGreetingPauseMs = 2000;
constexpr int kPortRetryMs = 10000;
// The connection history keeps its last lines only.
constexpr int kMaxHistoryLines = 5000;

using wintext::Shown;

QString FromBytes(const std::string& bytes)
{
    return wintext::FromUtf8(bytes);
}

}  // namespace

int32_t PortFromText(const QString& text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok && !text.contains(QLatin1Char(' ')) ? value : 0;
}

int32_t ListenPortFromText(const QString& text)
{
    const int32_t port = PortFromText(text);
    return port >= 1 && port <= 65535 ? port : 0;
}

QString PortErrorText(int error)
{
    switch (error) {
    case EADDRINUSE:
        return QStringLiteral("a porta já está em uso por outro programa");
    case EACCES:
    case EPERM:
        return QStringLiteral("permissão negada (portas abaixo de 1024 exigem permissão especial)");
    case EADDRNOTAVAIL:
        return QStringLiteral("endereço indisponível neste computador");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("arquivos abertos demais");
    case EINVAL:
        return QStringLiteral("porta inválida");
    default:
        return QStringLiteral("%1 (erro %2)").arg(QString::fromLocal8Bit(std::strerror(error))).arg(error);
    }
}

TF_Monitor::TF_Monitor() : linkTarget_{{&TF_Monitor::PostFromLink}, this}
{
    F_Monitor = this;
    LoadIconResources();
    BuildControls();
    try {
        FormCreate();
    } catch (const std::exception& e) {
        // A program that could not start must not linger serving nothing:
        // it would block every later start. Say why where the technician
        // looks, then end with a code a service manager sees as failure.
        LogInit("tq_sgbd_log", 500000, 1000, 2);
        platform::ShowBox(nullptr, QMessageBox::Critical, QStringLiteral("DURorido"),
                          QStringLiteral("Erro ao iniciar: %1").arg(QString::fromLocal8Bit(e.what())), QMessageBox::Ok);
        platform::ExitProcess(1);
    }
}

TF_Monitor::~TF_Monitor()
{
    FormDestroy();
    if (F_Monitor == this)
        F_Monitor = nullptr;
}

void TF_Monitor::BuildControls()
{
    designCaption_ = QStringLiteral("DURorido - Monitor");
    setWindowTitle(designCaption_);
    setWindowIcon(QIcon(QStringLiteral(":/ROVOZ")));
    resize(340, 270);

    auto label = [this](const QString& text, int x, int y, int w = 70) {
        auto* l = new QLabel(text, this);
        l->setGeometry(x, y, w, 20);
        return l;
    };
    auto edit = [this](int x, int y, int w) {
        auto* e = new QLineEdit(this);
        e->setGeometry(x, y, w, 22);
        e->setReadOnly(true);
        return e;
    };
    LblTerm = label(QStringLiteral("Terminal:"), 8, 10);
    EdtTerm = edit(80, 8, 50);
    Label2 = new QLabel(this);
    Label2->setGeometry(138, 10, 160, 20);
    BMinimizar = new QPushButton(QStringLiteral("_"), this);
    BMinimizar->setGeometry(304, 8, 28, 22);
    BMinimizar->setToolTip(QStringLiteral("Minimizar para a bandeja"));
    LblCodBarra = label(QStringLiteral("Código:"), 8, 37);
    EdtCodBarra = edit(80, 35, 252);
    LblDesc = label(QStringLiteral("Descrição:"), 8, 64);
    EdtDesc = edit(80, 62, 252);
    LblPreco = label(QStringLiteral("Preço:"), 8, 91);
    EdtPreco = edit(80, 89, 252);
    LblLinha3 = label(QStringLiteral("Linha 3:"), 8, 118);
    EdtInfo01 = edit(80, 116, 252);
    LblLinha4 = label(QStringLiteral("Linha 4:"), 8, 145);
    EdtInfo02 = edit(80, 143, 252);
    Label1 = label(QStringLiteral("Últimas conexões"), 345, 2, 170);
    Label1->hide();
    BAtualizaNow = new QPushButton(QStringLiteral("Atualizar agora"), this);
    BAtualizaNow->setGeometry(8, 200, 150, 24);
    CBLog = new QCheckBox(QStringLiteral("Conexões"), this);
    CBLog->setGeometry(240, 204, 95, 20);
    MLog = new QPlainTextEdit(this);
    MLog->setGeometry(345, 24, 170, 195);
    MLog->setReadOnly(true);
    MLog->setMaximumBlockCount(kMaxHistoryLines);
    LStatus = new QLabel(this);
    LStatus->setGeometry(8, 113, 324, 20);
    LStatus->setStyleSheet(QStringLiteral("color: #b00000;"));
    LStatus->hide();
    // The status line takes the problems' place while there are none; the
    // tooltip always has it whole.
    LStatusLine = new QLabel(this);
    LStatusLine->setGeometry(8, 113, 324, 20);
    LStatusLine->setWordWrap(true);
    LStatusLine->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    LStatusLine->setStyleSheet(QStringLiteral("color: #404040; font-size: 8pt;"));

    M_Configurar = new QAction(QStringLiteral("Configurar"), this);
    M_Restaurar = new QAction(QStringLiteral("Restaurar"), this);
    M_Versoes = new QAction(QStringLiteral("Versões"), this);
    M_Operacao = new QAction(QStringLiteral("Operação"), this);
    M_Sair = new QAction(QStringLiteral("Sair"), this);
    PopupMenu = new QMenu(this);
    PopupMenu->addAction(M_Configurar);
    PopupMenu->addAction(M_Restaurar);
    PopupMenu->addAction(M_Operacao);
    PopupMenu->addAction(M_Versoes);
    PopupMenu->addSeparator();
    PopupMenu->addAction(M_Sair);
    TIcon = new QSystemTrayIcon(this);
    TIcon->setToolTip(QStringLiteral("DURorido"));
    TIcon->setContextMenu(PopupMenu);

    TTimeOut = new QTimer(this);
    TTimeOut->setInterval(kTimeOutIntervalMs);
    TPortRetry = new QTimer(this);
    TPortRetry->setInterval(kPortRetryMs);

    connect(BMinimizar, &QPushButton::clicked, this, &TF_Monitor::BMinimizarClick);
    connect(M_Configurar, &QAction::triggered, this, &TF_Monitor::M_ConfigurarClick);
    connect(M_Restaurar, &QAction::triggered, this, &TF_Monitor::M_RestaurarClick);
    connect(M_Versoes, &QAction::triggered, this, &TF_Monitor::M_VersoesClick);
    connect(M_Operacao, &QAction::triggered, this, &TF_Monitor::M_OperacaoClick);
    connect(M_Sair, &QAction::triggered, this, &TF_Monitor::M_SairClick);
    connect(BAtualizaNow, &QPushButton::clicked, this, &TF_Monitor::BAtualizaNowClick);
    // A check box's handler also runs when code changes its state.
    connect(CBLog, &QCheckBox::toggled, this, &TF_Monitor::CBLogClick);
    connect(TTimeOut, &QTimer::timeout, this, &TF_Monitor::TTimeOutTimer);
    TStatus = new QTimer(this);
    TStatus->setInterval(10000);
    connect(TStatus, &QTimer::timeout, this, &TF_Monitor::RefreshStatus);
    TStatus->start();
    TGreetBack = new QTimer(this);
    TGreetBack->setInterval(250);
    connect(TGreetBack, &QTimer::timeout, this, &TF_Monitor::GreetBackTick);
    connect(TPortRetry, &QTimer::timeout, this, &TF_Monitor::TPortRetryTimer);
    connect(TIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick)
            TIconDblClick();
    });
}

void TF_Monitor::FormCreate()
{
    if (CountProcesses("DURorido.EXE") > 1) {
        platform::ShowBox(nullptr, QMessageBox::Information, QStringLiteral("DURorido"),
                          QStringLiteral("Só é permitida uma instância do DURorido.exe"), QMessageBox::Ok);
        platform::ExitProcess(0);
        return;
    }
    // The defaults just written are the settings of this run too: the
    // terminals are served on the port the file names.
    if (!LoadSettings() && WriteDefaultSettings())
        LoadSettings();
    if (CheckSgdFile())
        LoadSettings();
    ApplyLineLayout(!Settings.DuasLinhas);
    if (!Settings.SqlHabilitado) {
        Label2->setText(QStringLiteral("Banco de dados TXT"));
        BAtualizaNow->hide();
    } else {
        Label2->setText(QStringLiteral("Banco de dados SQL"));
        BAtualizaNow->show();
    }
    UpdateTrayIcon();
    serverRunning_ = true;
    AppPropertiesMinimize();
    timeOutLimit_ = 4;
    LogInit("tq_sgbd_log", 500000, 1000, 2);
    LogWrite(2, "-> First_time ->" + BoolToText(firstTime_));
    char version[256] = {0};
    LookupGetVersion(version);
    version[255] = '\0';
    lookupVersion_ = version;
    firstTime_ = false;
    setWindowTitle(designCaption_ + QStringLiteral(" V") + QLatin1String(kProgramVersion));
    const QString portText = QString::fromStdString(Settings.Porta);
    if (const int32_t port = ListenPortFromText(portText)) {
        StartTerminalServer(port);
    } else {
        // Port 0 would listen on a port nobody knows.
        SetProblem(Problem::Port,
                   QStringLiteral("Porta TCP inválida: \"%1\" (use um número de 1 a 65535): nenhum terminal é atendido")
                       .arg(portText),
                   true);
    }
    RegisterWithLink();
    resize(340, height());
    MLog->hide();
    CheckProductFile();
    WarmLookup();
    notFoundLog_ = std::make_unique<NotFoundLog>(Settings.AppFolder);
    RefreshStatus();
    ShowBalloon(QStringLiteral("DURorido Iniciado\rModo: ") + Label2->text());
    // Nothing listening matters more than the greeting.
    if (problems_.count(Problem::Port))
        ShowBalloon(problems_[Problem::Port], QSystemTrayIcon::Warning);
}

bool TF_Monitor::StartTerminalServer(int32_t port)
{
    TPortRetry->stop();
    LinkSetMaxConnectionsPerAddress(Settings.ConexoesPorEndereco);
    LinkStartServer(port);
    const int error = LinkGetStartError();
    if (error == 0) {
        SetProblem(Problem::Port, QString(), true, QStringLiteral("Servindo os terminais na porta %1").arg(port));
        return true;
    }
    SetProblem(Problem::Port,
               QStringLiteral("Não foi possível abrir a porta %1: %2. Nova tentativa a cada 10 s").arg(port).arg(PortErrorText(error)),
               true);
    // The port may be freed (the old process ending, say): serve then.
    retryPort_ = port;
    TPortRetry->start();
    return false;
}

void TF_Monitor::TPortRetryTimer()
{
    if (!serverRunning_ || retryPort_ == 0) {
        TPortRetry->stop();
        return;
    }
    LinkStartServer(retryPort_);
    const int error = LinkGetStartError();
    if (error != 0) {
        // Said once already; a new reason is said again.
        SetProblem(Problem::Port,
                   QStringLiteral("Não foi possível abrir a porta %1: %2. Nova tentativa a cada 10 s")
                       .arg(retryPort_)
                       .arg(PortErrorText(error)),
                   true);
        return;
    }
    TPortRetry->stop();
    SetProblem(Problem::Port, QString(), true, QStringLiteral("Servindo os terminais na porta %1").arg(retryPort_));
}

void TF_Monitor::SetProblem(Problem problem, const QString& text, bool balloon, const QString& resolved)
{
    const auto it = problems_.find(problem);
    if (text.isEmpty()) {
        if (it == problems_.end())
            return;
        problems_.erase(it);
        if (!resolved.isEmpty()) {
            LogWrite(1, resolved.toStdString());
            if (balloon)
                ShowBalloon(resolved);
        }
    } else {
        if (it != problems_.end() && it->second == text)
            return;
        // One balloon when a problem starts, not one at every try that
        // fails again; the log keeps each new reason.
        const bool starts = it == problems_.end();
        problems_[problem] = text;
        LogWrite(1, text.toStdString());
        if (balloon && starts)
            ShowBalloon(text, QSystemTrayIcon::Warning);
    }
    ShowStatus();
    // The status line says what the port and the file now are (the stale
    // alarm comes from the status line itself).
    if (problem != Problem::Stale)
        ScheduleStatus();
}

void TF_Monitor::ExportResult(bool ok, const QString& status, bool balloon)
{
    // The exports that keep the terminals' file fresh (at start-up and the
    // repeats, those announced by balloon) are what the stale alarm follows;
    // one by button to a file of the user's choice may aim elsewhere, and
    // its failure is shown in a box already.
    if (balloon) {
        lastExportOk_ = ok;
        UpdateTrayIcon();
        ScheduleStatus();
    }
    if (!ok) {
        SetProblem(Problem::Export, QStringLiteral("Exportação do banco de dados falhou: %1").arg(status), balloon);
        return;
    }
    SetProblem(Problem::Export, QString(), false,
               QStringLiteral("Exportação do banco de dados voltou a funcionar: %1").arg(status));
    if (status.contains(QStringLiteral("repetido")))
        LogWrite(1, (QStringLiteral("Exportação do banco de dados: ") + status).toStdString());
}

QString TF_Monitor::StatusText() const
{
    QStringList lines;
    for (const auto& [problem, text] : problems_)
        lines << text;
    return lines.join(QLatin1Char('\n'));
}

void TF_Monitor::ShowStatus()
{
    const QString status = StatusText();
    LStatus->setText(QString(status).replace(QLatin1Char('\n'), QStringLiteral(" | ")));
    LStatus->setToolTip(status);
    LStatus->setVisible(!status.isEmpty());
    LStatusLine->setVisible(status.isEmpty());
    LStatusLine->setToolTip(LStatusLine->text());
    // What is wrong first, then the status line.
    QString tip = QStringLiteral("DURorido");
    if (!status.isEmpty())
        tip += QStringLiteral("\n") + status;
    if (!LStatusLine->text().isEmpty())
        tip += QStringLiteral("\n") + LStatusLine->text();
    TIcon->setToolTip(tip);
    UpdateTrayIcon();
}

std::time_t TF_Monitor::Now() const
{
    return clock_ ? clock_() : std::time(nullptr);
}

// Many terminals connect at once after a power cut: one refresh for them all.
void TF_Monitor::ScheduleStatus()
{
    if (statusPending_)
        return;
    statusPending_ = true;
    QTimer::singleShot(200, this, [this] {
        statusPending_ = false;
        RefreshStatus();
    });
}

QString TF_Monitor::statusLine() const
{
    return LStatusLine->text();
}

void TF_Monitor::RefreshStatus()
{
    const std::time_t now = Now();
    // A terminal that left and did not come back: said once, with its address.
    for (const std::string& address : board_.TakeGone(now, Settings.TerminalAusente)) {
        const QString text = QStringLiteral("Terminal %1 desconectado há %2 min")
                                 .arg(address.empty() ? QStringLiteral("?") : wintext::FromUtf8(address))
                                 .arg(Settings.TerminalAusente);
        LogWrite(1, text.toStdString());
        ShowBalloon(text, QSystemTrayIcon::Warning);
    }
    if (operacao_ && operacao_->isVisible())
        ShowOperations(now);
    StatusFacts facts;
    if (serverRunning_ && !problems_.count(Problem::Port))
        facts.port = Settings.Porta;
    facts.terminals = static_cast<int>(connections_.size());
    facts.sqlMode = Settings.SqlHabilitado;
    facts.lastExportOk = lastExportOk_;
    struct stat st{};
    if (!Settings.BDPath.empty() && ::stat(Settings.BDPath.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        facts.fileTime = st.st_mtime;
        ProductCount& c = productCount_;
        const bool same = c.device == st.st_dev && c.inode == st.st_ino && c.size == st.st_size && c.mtime == st.st_mtime;
        if (!same && !c.counting) {
            c = ProductCount{st.st_dev, st.st_ino, st.st_size, st.st_mtime, std::nullopt, true};
            // Counting a large file's lines takes a while: not on this thread.
            const std::string path = Settings.BDPath;
            std::thread([path, monitor = QPointer<TF_Monitor>(this), device = c.device, inode = c.inode,
                         size = c.size, mtime = c.mtime] {
                long long lines = 0;
                if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
                    char buffer[1 << 16];
                    std::size_t n;
                    char last = '\n';
                    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
                        for (std::size_t i = 0; i < n; ++i)
                            lines += buffer[i] == '\n';
                        last = buffer[n - 1];
                    }
                    lines += last != '\n';
                    std::fclose(f);
                }
                QMetaObject::invokeMethod(qApp, [monitor, device, inode, size, mtime, lines] {
                    if (!monitor)
                        return;
                    ProductCount& c = monitor->productCount_;
                    c.counting = false;
                    if (c.device == device && c.inode == inode && c.size == size && c.mtime == mtime)
                        c.lines = lines;
                    else
                        c.size = -1;  // the file changed meanwhile: count again
                    monitor->RefreshStatus();
                });
            }).detach();
        }
        facts.products = c.lines;
    }
    LStatusLine->setText(wintext::FromUtf8(StatusLineText(facts, now)));
    // A failed export is already a problem of its own (its balloon and log
    // line); the file's age is one more.
    const std::optional<std::string> stale =
        facts.sqlMode && facts.lastExportOk && !*facts.lastExportOk ? std::nullopt
                                                                     : StaleReason(facts, Settings.IdadeMaximaArquivo, now);
    SetProblem(Problem::Stale, stale ? wintext::FromUtf8(*stale) : QString(), true,
               QStringLiteral("Preços em dia: arquivo de produtos novo"));
    ShowStatus();
}

void TF_Monitor::WarmLookup()
{
    // An empty barcode loads the file and finds nothing.
    if (!Settings.BDPath.empty())
        LookupFind("", Settings.BDPath.c_str());
}

void TF_Monitor::CheckProductFile()
{
    const std::string& path = Settings.BDPath;
    if (path.empty()) {
        SetProblem(Problem::ProductFile, QString(), false);
        return;
    }
    const QString shown = QString::fromStdString(path);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    int error = fd < 0 ? errno : 0;
    if (fd >= 0) {
        struct stat st{};
        if (::fstat(fd, &st) != 0)
            error = errno;
        else if (S_ISDIR(st.st_mode))
            error = EISDIR;
        ::close(fd);
    }
    if (error == 0) {
        SetProblem(Problem::ProductFile, QString(), false, QStringLiteral("Arquivo de produtos disponível: %1").arg(shown));
        return;
    }
    QString reason;
    if (error == ENOENT || error == ENOTDIR)
        reason = QStringLiteral("não encontrado");
    else if (error == EACCES || error == EPERM)
        reason = QStringLiteral("sem permissão de leitura");
    else
        reason = QStringLiteral("ilegível: %1").arg(QString::fromLocal8Bit(std::strerror(error)));
    SetProblem(Problem::ProductFile,
               QStringLiteral("Arquivo de produtos %1: %2. Todo produto aparece como não cadastrado").arg(reason, shown),
               false);
}

void TF_Monitor::FormDestroy()
{
    if (!serverRunning_)
        return;
    serverRunning_ = false;
    LinkShutdown();
}

void TF_Monitor::RegisterWithLink()
{
    LinkSetNotifyWindow(&linkTarget_.base, WM_TERMINAL_CONNECTION, WM_TERMINAL_CHAR);
}

void TF_Monitor::PostFromLink(LinkWindow* window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    // The library's thread: queue the event for the GUI thread, in order,
    // and wake it once per burst rather than once per character.
    TF_Monitor* self = reinterpret_cast<LinkTarget*>(window)->owner;
    bool wake = false;
    {
        std::lock_guard<std::mutex> guard(self->linkMutex_);
        self->linkEvents_.push_back({message, wparam, lparam});
        wake = !self->linkWakePending_;
        self->linkWakePending_ = true;
    }
    if (wake)
        QCoreApplication::postEvent(self, new QEvent(static_cast<QEvent::Type>(kLinkWake)));
}

bool TF_Monitor::event(QEvent* e)
{
    if (e->type() == kLinkWake) {
        std::size_t burst;
        {
            std::lock_guard<std::mutex> guard(linkMutex_);
            linkWakePending_ = false;
            ++linkWakeUps_;
            burst = linkEvents_.size();
        }
        // One at a time from the shared queue: a handler that lets events
        // be handled in its middle takes the following ones, in order. At
        // most the burst that woke us: what came since has a wake-up of its
        // own, so that timers and input are handled in between.
        for (; burst > 0; --burst) {
            LinkEventData link;
            {
                std::lock_guard<std::mutex> guard(linkMutex_);
                if (linkEvents_.empty())
                    break;
                link = linkEvents_.front();
                linkEvents_.pop_front();
            }
            if (link.message == WM_TERMINAL_CONNECTION)
                WMTerminalConnection(link.lparam);
            else if (link.message == WM_TERMINAL_CHAR)
                WMTerminalChar(link.wparam, link.lparam);
        }
        return true;
    }
    return QWidget::event(e);
}

void TF_Monitor::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized) && isVisible())
        AppPropertiesMinimize();
}

void TF_Monitor::closeEvent(QCloseEvent* e)
{
    // The window is the program's only way back from the tray: closing it
    // puts it there, as minimising does. The exit command ends the program.
    e->ignore();
    AppPropertiesMinimize();
}

void TF_Monitor::ApplyLineLayout(bool fourLines)
{
    EdtInfo01->setVisible(fourLines);
    EdtInfo02->setVisible(fourLines);
    LblLinha3->setVisible(fourLines);
    LblLinha4->setVisible(fourLines);
    MLog->resize(MLog->width(), fourLines ? 195 : 123);
    BAtualizaNow->move(BAtualizaNow->x(), fourLines ? 200 : 135);
    CBLog->move(CBLog->x(), fourLines ? 204 : 135);
    LStatus->setGeometry(8, fourLines ? 172 : 113, 324, fourLines ? 26 : 20);
    LStatusLine->setGeometry(LStatus->geometry());
    resize(width(), fourLines ? 270 : 160);
}

void TF_Monitor::UpdateTrayIcon()
{
    // Stale prices (an old file, a failed export in SQL mode) show at a
    // glance.
    if (problems_.count(Problem::Stale) || (Settings.SqlHabilitado && lastExportOk_ == false)) {
        if (trayIconName_ != QStringLiteral("ALERTA")) {
            trayIconName_ = QStringLiteral("ALERTA");
            TIcon->setIcon(style()->standardIcon(QStyle::SP_MessageBoxWarning));
        }
        return;
    }
    const QString name = Settings.BDPath.empty() ? QStringLiteral("DUDARU") : QStringLiteral("ROVOZ");
    if (name == trayIconName_)
        return;
    trayIconName_ = name;
    TIcon->setIcon(QIcon(QStringLiteral(":/") + trayIconName_));
}

void TF_Monitor::ShowBalloon(const QString& text, QSystemTrayIcon::MessageIcon icon)
{
    balloonText_ = text;
    if (QSystemTrayIcon::isSystemTrayAvailable())
        TIcon->showMessage(QStringLiteral("DURorido"), Shown(text), icon, icon == QSystemTrayIcon::Information ? 3000 : 10000);
}

void TF_Monitor::AppPropertiesMinimize()
{
    hide();
    setWindowState(windowState() | Qt::WindowMinimized);
    TIcon->show();
}

void TF_Monitor::BMinimizarClick()
{
    showMinimized();
    // Where the platform reports no state change (offscreen, some window
    // managers), go to the tray all the same.
    if (isVisible())
        AppPropertiesMinimize();
}

void TF_Monitor::TIconDblClick()
{
    TIcon->hide();
    show();
    setWindowState(windowState() & ~Qt::WindowMinimized);
    raise();
    activateWindow();
}

void TF_Monitor::M_RestaurarClick()
{
    ApplyLineLayout(!(configuracoes_ && configuracoes_->CBDuasLinhas->isChecked()));
    TIconDblClick();
}

void TF_Monitor::M_ConfigurarClick()
{
    if (!configuracoes_)
        return;
    if (configuracoes_->CBDuasLinhas->isChecked()) {
        configuracoes_->CBDuasLinhas->setChecked(true);
        configuracoes_->CBQuatroLinhas->setChecked(false);
    } else {
        configuracoes_->CBDuasLinhas->setChecked(false);
        configuracoes_->CBQuatroLinhas->setChecked(true);
    }
    configuracoes_->show();
}

QString TF_Monitor::VersionsText() const
{
    char link[256] = {0};
    char db[256] = {0};
    LinkGetVersion(link);
    DbGetVersion(db);
    link[255] = db[255] = '\0';
    return QStringLiteral("DURorido.exe         -> V%1\r\nRo_roz.dll            -> V").arg(QLatin1String(kProgramVersion)) +
           QString::fromUtf8(lookupVersion_.c_str()) + QStringLiteral("\r\nZu_doravi_ruv.dll -> V") +
           QString::fromUtf8(link) + QStringLiteral("\r\nSq_access.dll       -> V") + QString::fromUtf8(db);
}

std::vector<std::pair<std::string, int>> TF_Monitor::NotFoundToday()
{
    return notFoundLog_ ? notFoundLog_->Today(Now())
                        : std::vector<std::pair<std::string, int>>{};
}

void TF_Monitor::M_OperacaoClick()
{
    if (!operacao_) {
        operacao_ = std::make_unique<TF_Operacao>();
        operacao_->StatisticsCsv = [this] { return board_.StatisticsCsv(Now()); };
    }
    ShowOperations(Now());
    operacao_->show();
    operacao_->raise();
}

void TF_Monitor::ShowOperations(std::time_t now)
{
    operacao_->ShowTerminals(board_.Rows(now, Settings.TerminalCalado), board_.Today(now), board_.TodayByAddress(now));
    operacao_->ShowNotFound(NotFoundToday(), notFoundLog_ ? notFoundLog_->PathFor(now) : std::string());
}

void TF_Monitor::M_VersoesClick()
{
    platform::ShowBox(nullptr, QMessageBox::NoIcon, QStringLiteral("Versões"), VersionsText(), QMessageBox::Ok);
    QCoreApplication::processEvents();
}

void TF_Monitor::RestartServer(const QString& portText)
{
    const int32_t port = ListenPortFromText(portText);
    if (port == 0) {
        // Stopping for a port nobody can reach would leave every terminal
        // without an answer: keep serving where it serves.
        SetProblem(Problem::Port,
                   QStringLiteral("Porta TCP inválida: \"%1\" (use um número de 1 a 65535): o servidor não foi reiniciado")
                       .arg(portText),
                   true);
        return;
    }
    LinkStopServer();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ShowBalloon(QStringLiteral("Reiniciando o Servidor!\rAguarde...."));
    QCoreApplication::processEvents();
    platform::Sleep(6000);
    QApplication::restoreOverrideCursor();
    QCoreApplication::processEvents();
    const bool serving = StartTerminalServer(port);
    RegisterWithLink();
    if (serving)
        ShowBalloon(QStringLiteral("Servidor Reiniciado!"));
}

void TF_Monitor::BAtualizaNowClick()
{
    if (configuracoes_)
        configuracoes_->ExportAtStart();
}

void TF_Monitor::CBLogClick()
{
    if (CBLog->isChecked()) {
        resize(522, height());
        MLog->show();
        Label1->show();
    } else {
        resize(340, height());
        MLog->hide();
        Label1->hide();
    }
}

void TF_Monitor::M_SairClick()
{
    ShowBalloon(QStringLiteral("Encerrando o Software..."));
    if (configuracoes_ && configuracoes_->B_Desconecta->isEnabled())
        DbDisconnect();
    DbShutdown();
    QCoreApplication::quit();
}

void TF_Monitor::TxtUpdated()
{
    // The library may call from its own thread: the balloon belongs to the
    // GUI thread.
    if (TF_Monitor* monitor = F_Monitor) {
        QMetaObject::invokeMethod(monitor, [monitor] {
            monitor->ShowBalloon(QStringLiteral("Arquivo \".txt\" Atualizado!"));
            monitor->CheckProductFile();
        }, Qt::AutoConnection);
    }
}

void TF_Monitor::TxtResult(uint8_t ok, const char* status)
{
    const QString text = QString::fromUtf8(status ? status : "");
    if (TF_Monitor* monitor = F_Monitor) {
        QMetaObject::invokeMethod(monitor, [monitor, ok, text] { monitor->ExportResult(ok != 0, text, true); },
                                  Qt::AutoConnection);
    }
}

// --- Terminal events -------------------------------------------------------

void TF_Monitor::WMTerminalConnection(intptr_t lparam)
{
    if (!serverRunning_)
        return;
    const uint16_t t = LinkLParamTerminal(lparam);
    const uint16_t kind = LinkLParamLow(lparam);
    if (kind == 1) {
        MLog->appendPlainText(QStringLiteral("Cliente %1 Conectou").arg(t));
        char address[64];
        LinkGetTerminalAddress(t, address);
        board_.Connected(t, address, Now());
        ScheduleStatus();
        LinkSelectTerminal(t);
        // The pause before the greeting does not hold up the other
        // terminals: a timer per connection, not a blocking wait.
        const uint64_t connection = ++nextConnection_;
        connections_[t] = connection;
        QTimer::singleShot(kGreetingPauseMs, this, [this, t, connection] {
            const auto it = connections_.find(t);
            if (serverRunning_ && it != connections_.end() && it->second == connection)
                Greet(t);
        });
    } else {
        MLog->appendPlainText(QStringLiteral("Cliente %1 Desconectou").arg(t));
        board_.Disconnected(t, Now());
        ScheduleStatus();
        connections_.erase(t);
        inputs_.Forget(t);
        greetBack_.erase(t);
    }
}

void TF_Monitor::Greet(uint16_t terminal)
{
    // Other terminals may have been selected during the pause.
    LinkSelectTerminal(terminal);
    const std::string* lines[] = {&Settings.MGreet1, &Settings.MGreet2, &Settings.MGreet3, &Settings.MGreet4};
    const uint8_t codes[] = {DisplayCodeLine1, DisplayCodeLine2, DisplayCodeLine3, DisplayCodeLine4};
    for (int i = 0; i < 4; ++i) {
        LinkSendCode(codes[i]);
        // Folded to plain letters as descriptions are: the terminals show
        // ASCII only ("preço" would reach them as "pre??o").
        std::string text = FitCentred(roroz::FoldToAscii(*lines[i], roroz::IsValidUtf8(*lines[i])), 20);
        if (text.size() > kMaxGreetingLine)
            text.resize(kMaxGreetingLine);
        LinkSendText(text.c_str());
        LinkSendCode(DisplayCodeLineEnd);
    }
}

void TF_Monitor::WMTerminalChar(uintptr_t wparam, intptr_t lparam)
{
    if (!serverRunning_)
        return;
    const uint16_t t = LinkLParamTerminal(lparam);
    const auto ch = static_cast<char>(wparam & 0xFF);
    LinkSelectTerminal(t);
    shownTerminal_ = t;
    if (inputs_.Feed(t, ch)) {
        Answer(t);
        return;
    }
    codBarra_ = inputs_.Code(t);
    ScheduleShow();
    if (!TTimeOut->isActive())
        TTimeOut->start();
}

void TF_Monitor::TTimeOutTimer()
{
    for (const uint16_t t : inputs_.Tick(timeOutLimit_))
        Answer(t);
    if (!inputs_.AnyGathering())
        TTimeOut->stop();
}

// The answer to terminal t's barcode, which the window shows.
void TF_Monitor::Answer(uint16_t terminal)
{
    inputs_.Answered(terminal);
    codBarra_ = inputs_.Code(terminal);
    shownTerminal_ = terminal;
    LinkSelectTerminal(terminal);
    const std::string scanned = codBarra_;
    SendAnswer();
    board_.Scanned(terminal, scanned, lastFound_, Now());
    inputs_.SetCode(terminal, codBarra_);  // a found product's barcode, as the library gave it
    if (!inputs_.AnyGathering())
        TTimeOut->stop();
    if (Settings.VoltarSaudacao > 0) {
        greetBack_[terminal] = std::chrono::steady_clock::now() + std::chrono::seconds(Settings.VoltarSaudacao);
        if (!TGreetBack->isActive())
            TGreetBack->start();
    }
}

// The terminals whose answer has been on show long enough, and that have
// not scanned since, are greeted again.
void TF_Monitor::GreetBackTick()
{
    const auto now = std::chrono::steady_clock::now();
    for (auto it = greetBack_.begin(); it != greetBack_.end();) {
        if (it->second > now) {
            ++it;
            continue;
        }
        // A terminal in the middle of a scan is answered soon instead.
        const uint16_t t = it->first;
        it = greetBack_.erase(it);
        if (serverRunning_ && connections_.count(t) && !inputs_.Gathering(t))
            Greet(t);
    }
    if (greetBack_.empty())
        TGreetBack->stop();
}

// --- Query answering -------------------------------------------------------

// The fields show the last barcode and answer. Under load many events come
// at once: the fields are written once per batch, not once per character.
void TF_Monitor::ScheduleShow()
{
    if (showPending_)
        return;
    showPending_ = true;
    QTimer::singleShot(0, this, [this] {
        showPending_ = false;
        if (shownTerminal_ != 0)
            EdtTerm->setText(QString::number(shownTerminal_));
        EdtCodBarra->setText(FromBytes(codBarra_));
        EdtDesc->setText(FromBytes(desc_));
        EdtPreco->setText(FromBytes(preco_));
        EdtInfo01->setText(FromBytes(info01_));
        EdtInfo02->setText(FromBytes(info02_));
    });
}

bool TF_Monitor::LookupProduct()
{
    if (Settings.BalancaHabilitada) {
        ScaleLayout layout;
        layout.prefix = Settings.BalancaPrefixo;
        layout.codeStart = Settings.BalancaCodigoInicio;
        layout.codeLength = Settings.BalancaCodigoTamanho;
        layout.valueStart = Settings.BalancaValorInicio;
        layout.valueLength = Settings.BalancaValorTamanho;
        layout.weight = Settings.BalancaPeso;
        if (const std::optional<ScaleLabel> label = ParseScaleLabel(codBarra_, layout))
            return LookupScaleLabel(*label, layout.weight);
    }
    if (LookupFind(codBarra_.c_str(), Settings.BDPath.c_str())) {
        codBarra_ = TakeFound();
        return true;
    }
    NotFound(codBarra_);
    return false;
}

// The product the last lookup found, into the fields the terminal and the
// window show; its barcode as the file holds it.
std::string TF_Monitor::TakeFound()
{
    static char barcode[256], description[256], price[256], line3[256], line4[256];
    LookupGetBarcode(barcode);
    LookupGetDescription(description);
    LookupGetPrice(price);
    LookupGetLine3(line3);
    LookupGetLine4(line4);
    for (char* b : {barcode, description, price, line3, line4})
        b[255] = '\0';
    desc_ = MakePrintable(description);
    preco_ = price;
    info01_ = line3;
    info02_ = line4;
    ScheduleShow();
    // A file said to be missing is back: say so too.
    if (problems_.count(Problem::ProductFile))
        CheckProductFile();
    lastFound_ = true;
    return MakePrintable(barcode);
}

// A scale label: the product of its item code, with the label's own price,
// or its weight and total at the product's price per kg. The scanned code
// stays what the window shows.
bool TF_Monitor::LookupScaleLabel(const ScaleLabel& label, bool weight)
{
    // The item code as printed, or without its leading zeros, as a product
    // file may hold it.
    std::string stripped = label.itemCode.substr(std::min(label.itemCode.find_first_not_of('0'), label.itemCode.size() - 1));
    const bool found = label.checkDigitOk && (LookupFind(label.itemCode.c_str(), Settings.BDPath.c_str()) ||
                                              (stripped != label.itemCode && LookupFind(stripped.c_str(), Settings.BDPath.c_str())));
    if (!found) {
        NotFound(label.itemCode);
        return false;
    }
    TakeFound();
    if (!weight) {
        preco_ = PriceText(label.value);
    } else if (const std::optional<long long> perKg = PriceCents(preco_)) {
        preco_ = WeightText(label.value, *perKg);
    }  // else no price per kg to multiply: the file's text stays
    return true;
}

// code: what was looked up (a scale label's item code).
void TF_Monitor::NotFound(const std::string& code)
{
    lastFound_ = false;
    if (notFoundLog_ && !code.empty()) {
        char address[64];
        LinkGetTerminalAddress(shownTerminal_, address);
        notFoundLog_->Record(Now(), shownTerminal_, address, code);
    }
    // Every scan not found may mean the file is gone: say so if it is.
    CheckProductFile();
    desc_ = "      Produto";
    preco_ = "  nao cadastrado";
    info01_.clear();
    info02_.clear();
    ScheduleShow();
}

void TF_Monitor::SendAnswer()
{
    auto fourLines = [this] { return configuracoes_ && configuracoes_->CBQuatroLinhas->isChecked(); };
    LinkSendCode(DisplayCodeAnswer);
    LookupProduct();
    LinkGotoLine1();
    LinkSendText(FitLeft(desc_, 20).c_str());
    if (fourLines())
        LinkSendText(FitLeft(info01_, 19).c_str());
    LinkGotoLine2();
    LinkSendText(FitLeft(preco_, 20).c_str());
    if (fourLines())
        LinkSendText(FitLeft(info02_, 19).c_str());
}

std::string TF_Monitor::PendingCode(uint16_t terminal) const
{
    return inputs_.Code(terminal);
}
