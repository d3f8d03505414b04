#include "U_Operacao.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <unistd.h>

#include "Platform.h"
#include "WindowText.h"

TF_Operacao::TF_Operacao()
{
    setWindowTitle(QStringLiteral("Operação"));
    resize(420, 380);
    PageControl = new QTabWidget(this);
    PageControl->setGeometry(8, 8, 404, 364);
    TabNaoCadastrados = new QWidget;
    PageControl->addTab(TabNaoCadastrados, QStringLiteral("Não cadastrados"));
    L_NaoCadastrados = new QLabel(TabNaoCadastrados);
    L_NaoCadastrados->setGeometry(8, 8, 380, 22);
    TB_NaoCadastrados = new QTableWidget(0, 2, TabNaoCadastrados);
    TB_NaoCadastrados->setGeometry(8, 34, 384, 250);
    TB_NaoCadastrados->setHorizontalHeaderLabels({QStringLiteral("Código"), QStringLiteral("Vezes hoje")});
    TB_NaoCadastrados->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    TB_NaoCadastrados->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TB_NaoCadastrados->verticalHeader()->hide();
    B_AbrirPlanilha = new QPushButton(QStringLiteral("Abrir planilha do dia"), TabNaoCadastrados);
    B_AbrirPlanilha->setGeometry(8, 292, 180, 28);
    connect(B_AbrirPlanilha, &QPushButton::clicked, this, &TF_Operacao::B_AbrirPlanilhaClick);
}

void TF_Operacao::ShowNotFound(const std::vector<std::pair<std::string, int>>& today, const std::string& file)
{
    file_ = file;
    int scans = 0;
    TB_NaoCadastrados->setRowCount(static_cast<int>(today.size()));
    for (int row = 0; row < static_cast<int>(today.size()); ++row) {
        const auto& [code, count] = today[static_cast<std::size_t>(row)];
        TB_NaoCadastrados->setItem(row, 0, new QTableWidgetItem(wintext::FromUtf8(code)));
        auto* times = new QTableWidgetItem(QString::number(count));
        times->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        TB_NaoCadastrados->setItem(row, 1, times);
        scans += count;
    }
    L_NaoCadastrados->setText(today.empty() ? QStringLiteral("Nenhuma consulta sem produto hoje.")
                                            : QStringLiteral("%1 códigos, %2 consultas sem produto hoje")
                                                  .arg(today.size())
                                                  .arg(scans));
    B_AbrirPlanilha->setEnabled(::access(file.c_str(), R_OK) == 0);
}

void TF_Operacao::B_AbrirPlanilhaClick()
{
    platform::OpenDocument(wintext::FromUtf8(file_));
}
