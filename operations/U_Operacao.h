// The operations window, opened from the tray menu's "Operação": what the
// staff follow during the day. The page "Terminais" lists the connected
// terminals and today's scans per hour; "Não cadastrados" lists today's
// barcodes that found nothing, most frequent first, and opens the day's
// spreadsheet file.
#pragma once

#include <QWidget>
#include <ctime>
#include <functional>
#include <map>
#include <string>

#include "TerminalBoard.h"
#include <utility>
#include <vector>

class QLabel;
class QPushButton;
class QTabWidget;
class QTableWidget;

class TF_Operacao : public QWidget {
public:
    TF_Operacao();

    // The terminals and today's scans per hour (silent ones marked): in
    // total, or of the terminal selected in the table.
    void ShowTerminals(const std::vector<TerminalBoard::Row>& rows, const TerminalBoard::Hours& today,
                       const std::map<std::string, TerminalBoard::Hours>& byAddress);
    void TB_TerminaisSelectionChange();
    // Where "Exportar estatísticas" gets the 30 days' file from.
    std::function<std::string()> StatisticsCsv;
    void B_ExportarEstatisticasClick();

    // Today's not-found barcodes with their counts, and the day's file.
    void ShowNotFound(const std::vector<std::pair<std::string, int>>& today, const std::string& file);

    void B_AbrirPlanilhaClick();

    QTabWidget* PageControl;
    QWidget* TabTerminais;
    QTableWidget* TB_Terminais;
    QTableWidget* TB_Horas;
    QLabel* L_Terminais;
    QPushButton* B_ExportarEstatisticas;
    QWidget* TabNaoCadastrados;
    QTableWidget* TB_NaoCadastrados;
    QLabel* L_NaoCadastrados;
    QPushButton* B_AbrirPlanilha;

private:
    void ShowHours(const TerminalBoard::Hours& hours);

    std::string file_;
    std::vector<std::string> addresses_;  // of the table's rows
    TerminalBoard::Hours total_;
    std::map<std::string, TerminalBoard::Hours> byAddress_;
};
