// The configuration window. Its editing pages come with the configuration
// work; here it holds what the terminal service reads of it: the display
// check boxes, the SQL connection's disconnect button and the export from
// the saved settings.
#pragma once

#include <QWidget>
#include <string>

class QCheckBox;
class QPushButton;
class TF_Monitor;

class TF_Configuracoes : public QWidget {
public:
    explicit TF_Configuracoes(TF_Monitor* monitor);
    ~TF_Configuracoes() override;

    void FormCreate();
    void FormDestroy();

    // The export from the saved settings (start-up in SQL mode and the main
    // window's update-now button).
    void ExportAtStart();

    QCheckBox* CBDuasLinhas;
    QCheckBox* CBQuatroLinhas;
    QCheckBox* CB_4Linhas;
    QPushButton* B_Desconecta;

    // First argument of every export; ";" after the first export by button.
    std::string ExportSeparator;
    char DbStatus[256] = {0};

private:
    TF_Monitor* monitor_;
};

extern TF_Configuracoes* F_Configuracoes;
