// The operations window, opened from the tray menu's "Operação": what the
// staff follow during the day. Its page "Não cadastrados" lists today's
// barcodes that found nothing, most frequent first, and opens the day's
// spreadsheet file.
#pragma once

#include <QWidget>
#include <string>
#include <utility>
#include <vector>

class QLabel;
class QPushButton;
class QTabWidget;
class QTableWidget;

class TF_Operacao : public QWidget {
public:
    TF_Operacao();

    // Today's not-found barcodes with their counts, and the day's file.
    void ShowNotFound(const std::vector<std::pair<std::string, int>>& today, const std::string& file);

    void B_AbrirPlanilhaClick();

    QTabWidget* PageControl;
    QWidget* TabNaoCadastrados;
    QTableWidget* TB_NaoCadastrados;
    QLabel* L_NaoCadastrados;
    QPushButton* B_AbrirPlanilha;

private:
    std::string file_;
};
