/*
 * Builds the operation window with two tabs. "Terminais" shows the connected terminals, an hourly
 * table and a statistics export button; "Não cadastrados" shows the day's not-found barcodes and a
 * button that opens the day's file. The window has no data source of its own: the caller pushes
 * TerminalBoard rows and hour counts through ShowTerminals, pushes the not-found counts and file
 * path through ShowNotFound, and supplies StatisticsCsv for the export. ShowTerminals stores the
 * total hours, the hours per address and the address of each row. TB_TerminaisSelectionChange uses
 * them to choose what ShowHours lists.
 */
#include "U_Operacao.h"

#include <QHeaderView>
#include <QColor>
#include <cstdio>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTableWidget>
#include <unistd.h>

#include "LocalTime.h"
#include "Platform.h"
#include "WindowText.h"

TF_Operacao::TF_Operacao()
{
    setWindowTitle(QStringLiteral("Operação"));
    resize(720, 420);
    // Widgets sit at fixed positions in a window of fixed size. Every child is parented, to its
    // tab or through addTab, so Qt deletes it with the window.
    PageControl = new QTabWidget(this);
    PageControl->setGeometry(8, 8, 704, 404);
    TabTerminais = new QWidget;
    PageControl->addTab(TabTerminais, QStringLiteral("Terminais"));
    L_Terminais = new QLabel(TabTerminais);
    L_Terminais->setGeometry(8, 8, 680, 22);
    TB_Terminais = new QTableWidget(0, 7, TabTerminais);
    TB_Terminais->setGeometry(8, 34, 684, 170);
    TB_Terminais->setHorizontalHeaderLabels({QStringLiteral("Nº"), QStringLiteral("Endereço"),
                                             QStringLiteral("Conectado desde"), QStringLiteral("Último código"),
                                             QStringLiteral("Resposta"), QStringLiteral("Última consulta"),
                                             QStringLiteral("Hoje")});
    TB_Terminais->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TB_Terminais->verticalHeader()->hide();
    TB_Terminais->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
    // Column 3 gets width 0 because it is stretched above, and the loop skips it.
    const int widths[] = {36, 104, 116, 0, 104, 104, 50};
    for (int c = 0; c < 7; ++c) {
        if (widths[c] > 0)
            TB_Terminais->setColumnWidth(c, widths[c]);
    }
    TB_Terminais->setSelectionBehavior(QAbstractItemView::SelectRows);
    TB_Terminais->setSelectionMode(QAbstractItemView::SingleSelection);
    // A selection change refreshes the hourly table with the chosen terminal's hours.
    connect(TB_Terminais, &QTableWidget::itemSelectionChanged, this, &TF_Operacao::TB_TerminaisSelectionChange);
    TB_Horas = new QTableWidget(0, 3, TabTerminais);
    TB_Horas->setGeometry(8, 212, 360, 150);
    TB_Horas->setHorizontalHeaderLabels(
        {QStringLiteral("Hora"), QStringLiteral("Encontrados"), QStringLiteral("Não encontrados")});
    TB_Horas->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TB_Horas->verticalHeader()->hide();
    TB_Horas->setColumnWidth(0, 60);
    TB_Horas->setColumnWidth(1, 120);
    TB_Horas->horizontalHeader()->setStretchLastSection(true);
    B_ExportarEstatisticas = new QPushButton(QStringLiteral("Exportar estatísticas (30 dias)"), TabTerminais);
    B_ExportarEstatisticas->setGeometry(380, 212, 230, 28);
    connect(B_ExportarEstatisticas, &QPushButton::clicked, this, &TF_Operacao::B_ExportarEstatisticasClick);
    TabNaoCadastrados = new QWidget;
    PageControl->addTab(TabNaoCadastrados, QStringLiteral("Não cadastrados"));
    L_NaoCadastrados = new QLabel(TabNaoCadastrados);
    L_NaoCadastrados->setGeometry(8, 8, 380, 22);
    TB_NaoCadastrados = new QTableWidget(0, 2, TabNaoCadastrados);
    TB_NaoCadastrados->setGeometry(8, 34, 384, 290);
    TB_NaoCadastrados->setHorizontalHeaderLabels({QStringLiteral("Código"), QStringLiteral("Vezes hoje")});
    TB_NaoCadastrados->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    TB_NaoCadastrados->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TB_NaoCadastrados->verticalHeader()->hide();
    B_AbrirPlanilha = new QPushButton(QStringLiteral("Abrir planilha do dia"), TabNaoCadastrados);
    B_AbrirPlanilha->setGeometry(8, 332, 180, 28);
    connect(B_AbrirPlanilha, &QPushButton::clicked, this, &TF_Operacao::B_AbrirPlanilhaClick);
}

void TF_Operacao::ShowNotFound(const std::vector<std::pair<std::string, int>>& today, const std::string& file)
{
    // Stored for B_AbrirPlanilhaClick.
    file_ = file;
    int scans = 0;
    // Rows follow the order of today. The table takes ownership of every item set in it.
    TB_NaoCadastrados->setRowCount(static_cast<int>(today.size()));
    for (int row = 0; row < static_cast<int>(today.size()); ++row) {
        const auto& [code, count] = today[static_cast<std::size_t>(row)];
        TB_NaoCadastrados->setItem(row, 0, new QTableWidgetItem(wintext::FromUtf8(code)));
        auto* times = new QTableWidgetItem(QString::number(count));
        times->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        TB_NaoCadastrados->setItem(row, 1, times);
        scans += count;
    }
    // scans is the sum of the counts, so the label shows the number of distinct codes and the
    // total of scans that found no product.
    L_NaoCadastrados->setText(today.empty() ? QStringLiteral("Nenhuma consulta sem produto hoje.")
                                            : QStringLiteral("%1 códigos, %2 consultas sem produto hoje")
                                                  .arg(today.size())
                                                  .arg(scans));
    // The button is enabled only if the file exists and is readable at this moment; a file created
    // later enables it on the next call.
    B_AbrirPlanilha->setEnabled(::access(file.c_str(), R_OK) == 0);
}

namespace {

QString Clock(std::time_t t)
{
    // 0 means no time yet, as in TerminalBoard::Row, and shows as an empty cell.
    return t == 0 ? QString() : QString::fromStdString(LocalTimeText(t, "%d/%m %H:%M"));
}

QTableWidgetItem* Number(int n)
{
    auto* item = new QTableWidgetItem(QString::number(n));
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

}  // namespace

void TF_Operacao::ShowTerminals(const std::vector<TerminalBoard::Row>& rows, const TerminalBoard::Hours& today,
                                const std::map<std::string, TerminalBoard::Hours>& byAddress)
{
    // Stored so that a later selection change can show hours without a new push from the caller.
    total_ = today;
    byAddress_ = byAddress;
    addresses_.clear();
    int silent = 0;
    // Blocks the selection signal while the rows are rebuilt, so the handler never runs with
    // addresses_ only half filled; it is called once at the end instead.
    const QSignalBlocker quiet(TB_Terminais);  // the selection is set again below
    // The selection is remembered by the address in column 1, not by row number, because rows
    // shift as terminals come and go. If several rows share that address, the last one is
    // selected.
    const int selected = TB_Terminais->currentRow();
    const QString selectedAddress =
        selected >= 0 && TB_Terminais->item(selected, 1) ? TB_Terminais->item(selected, 1)->text() : QString();
    TB_Terminais->clearSelection();
    TB_Terminais->setRowCount(static_cast<int>(rows.size()));
    int reselect = -1;
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const TerminalBoard::Row& r = rows[static_cast<std::size_t>(i)];
        addresses_.push_back(r.address);
        // Empty before the first scan, otherwise the word for found or not found.
        const QString answer = !r.lastFound ? QString() : *r.lastFound ? QStringLiteral("encontrado")
                                                                       : QStringLiteral("não encontrado");
        const QString cells[] = {QString::number(r.number), wintext::FromUtf8(r.address), Clock(r.since),
                                 wintext::FromUtf8(r.lastBarcode), answer, Clock(r.lastScan)};
        for (int c = 0; c < 6; ++c)
            TB_Terminais->setItem(i, c, new QTableWidgetItem(cells[c]));
        TB_Terminais->setItem(i, 6, Number(r.scansToday));
        if (r.silent) {
            ++silent;
            for (int c = 0; c < 7; ++c) {
                // All seven cells were set just above, so item() returns an item here.
                TB_Terminais->item(i, c)->setBackground(QColor(255, 230, 160));
                TB_Terminais->item(i, c)->setToolTip(QStringLiteral("Conectado e sem consultas há muito tempo"));
            }
        }
        if (!selectedAddress.isEmpty() && cells[1] == selectedAddress)
            reselect = i;
    }
    if (reselect >= 0)
        TB_Terminais->selectRow(reselect);
    int found = 0, notFound = 0;
    for (int h = 0; h < 24; ++h) {
        found += today.found[static_cast<std::size_t>(h)];
        notFound += today.notFound[static_cast<std::size_t>(h)];
    }
    // Example: 3 rows with 40 found and 5 not found today give "3 terminais conectados; hoje 45
    // consultas, 5 sem produto".
    QString text = (rows.size() == 1 ? QStringLiteral("1 terminal conectado")
                                     : QStringLiteral("%1 terminais conectados").arg(rows.size())) +
                   QStringLiteral("; hoje %1 consultas, %2 sem produto")
                       .arg(found + notFound)
                       .arg(notFound);
    if (silent > 0)
        text += QStringLiteral("; %1 calados (em amarelo)").arg(silent);
    L_Terminais->setText(text);
    // Called directly because the signal is still blocked, so the hourly table matches the new
    // data and the restored selection.
    TB_TerminaisSelectionChange();
}

// The hours of the terminal selected, or of all.
void TF_Operacao::TB_TerminaisSelectionChange()
{
    const QList<QTableWidgetItem*> chosen = TB_Terminais->selectedItems();
    if (!chosen.isEmpty()) {
        const int row = chosen.front()->row();
        // The bound check covers a row with no entry in addresses_. An address with no counts
        // shows an empty hourly table.
        if (row >= 0 && row < static_cast<int>(addresses_.size())) {
            const auto it = byAddress_.find(addresses_[static_cast<std::size_t>(row)]);
            ShowHours(it == byAddress_.end() ? TerminalBoard::Hours{} : it->second);
            TB_Horas->setToolTip(QStringLiteral("Consultas do terminal escolhido"));
            return;
        }
    }
    ShowHours(total_);
    TB_Horas->setToolTip(QStringLiteral("Consultas de todos os terminais"));
}

void TF_Operacao::ShowHours(const TerminalBoard::Hours& hours)
{
    // The table is rebuilt from zero. Only hours with scans get a row, labelled with two digits,
    // as "07h".
    TB_Horas->setRowCount(0);
    for (int h = 0; h < 24; ++h) {
        const int f = hours.found[static_cast<std::size_t>(h)], n = hours.notFound[static_cast<std::size_t>(h)];
        if (f + n == 0)
            continue;
        const int row = TB_Horas->rowCount();
        TB_Horas->insertRow(row);
        TB_Horas->setItem(row, 0, new QTableWidgetItem(QStringLiteral("%1h").arg(h, 2, 10, QLatin1Char('0'))));
        TB_Horas->setItem(row, 1, Number(f));
        TB_Horas->setItem(row, 2, Number(n));
    }
}

void TF_Operacao::B_ExportarEstatisticasClick()
{
    // With no callback set, the button does nothing.
    if (!StatisticsCsv)
        return;
    const QString path = platform::ChooseSaveFile(this, QStringLiteral("Exportar estatísticas"),
                                                  QStringLiteral("estatisticas.csv"));
    // An empty path means the dialog was cancelled.
    if (path.isEmpty())
        return;
    const std::string bytes = StatisticsCsv();
    // Written in binary so the "\r\n" endings and the byte-order mark reach the file unchanged. A
    // failure to open, write or close shows one error box.
    std::FILE* f = std::fopen(path.toLocal8Bit().constData(), "wb");
    bool ok = f != nullptr;
    if (f) {
        ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        ok = std::fclose(f) == 0 && ok;
    }
    if (!ok)
        platform::ShowBox(this, QMessageBox::Critical, QStringLiteral("DURorido"),
                          QStringLiteral("Não foi possível gravar o arquivo \"%1\"").arg(path), QMessageBox::Ok);
}

void TF_Operacao::B_AbrirPlanilhaClick()
{
    // Uses the path stored by the last ShowNotFound.
    platform::OpenDocument(wintext::FromUtf8(file_));
}
