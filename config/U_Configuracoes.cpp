#include "U_Configuracoes.h"

#include <QCheckBox>
#include <QPushButton>
#include <climits>

#include "Platform.h"
#include "Settings.h"
#include "Sq_access.h"
#include "U_DURorido.h"

TF_Configuracoes* F_Configuracoes = nullptr;

namespace {

// Minutes as typed, in milliseconds for the library; not a number gives 0,
// and a value beyond 32 bits is capped rather than wrapped.
int32_t IntervalMilliseconds(const std::string& minutes)
{
    bool ok = false;
    const long long m = QString::fromStdString(minutes).toLongLong(&ok);
    if (!ok)
        return 0;
    const long long ms = m * 60000LL;
    if (ms > INT32_MAX)
        return INT32_MAX;
    if (ms < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(ms);
}

}  // namespace

TF_Configuracoes::TF_Configuracoes(TF_Monitor* monitor) : monitor_(monitor)
{
    F_Configuracoes = this;
    setWindowTitle(QStringLiteral("Configurações"));
    resize(520, 420);
    CBDuasLinhas = new QCheckBox(QStringLiteral("Display de 2 linhas"), this);
    CBDuasLinhas->setGeometry(16, 16, 200, 22);
    CBQuatroLinhas = new QCheckBox(QStringLiteral("Display de 4 linhas"), this);
    CBQuatroLinhas->setGeometry(16, 42, 200, 22);
    CB_4Linhas = new QCheckBox(QStringLiteral("Exportar linhas 3 e 4"), this);
    CB_4Linhas->setGeometry(16, 68, 200, 22);
    B_Desconecta = new QPushButton(QStringLiteral("Desconectar"), this);
    B_Desconecta->setGeometry(16, 100, 120, 26);
    B_Desconecta->setEnabled(false);
    FormCreate();
}

TF_Configuracoes::~TF_Configuracoes()
{
    FormDestroy();
    if (F_Configuracoes == this)
        F_Configuracoes = nullptr;
}

void TF_Configuracoes::FormCreate()
{
    setWindowTitle(QStringLiteral("Configurações"));
    B_Desconecta->setEnabled(false);
    CBDuasLinhas->setChecked(Settings.DuasLinhas);
    CBQuatroLinhas->setChecked(Settings.QuatroLinhas);
    setWindowTitle(QStringLiteral("Configurações"));
    // From now on the library announces every rewrite of the TXT file.
    DbSetExportNotify2(&TF_Monitor::TxtUpdated);
    DbSetExportNotify(&TF_Monitor::TxtUpdated);
}

void TF_Configuracoes::FormDestroy()
{
    platform::ExitProcess(0);
}

void TF_Configuracoes::ExportAtStart()
{
    DbSetFieldMap(Settings.QuatroLinhas ? 1 : 0, DbStatus, Settings.CCodBarras.c_str(), Settings.CDescricao.c_str(),
                  Settings.CPreco.c_str(), Settings.CLinha3.c_str(), Settings.CLinha4.c_str());
    DbStatus[255] = '\0';
    if (std::string(DbStatus) == "Failure")
        return;
    DbExportTxt(ExportSeparator.c_str(), Settings.BDPath.c_str(), DbStatus);
    DbStatus[255] = '\0';
    DbSetExportInterval(IntervalMilliseconds(Settings.TimerExpor));
}
