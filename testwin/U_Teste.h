// The test window: looks a barcode up by hand through the product lookup
// library and shows the five values it returns.
#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

class TF_Teste : public QWidget {
public:
    TF_Teste();
    ~TF_Teste() override;

    // Lays the window out for two-line or four-line displays.
    void ApplyDisplayMode(bool twoLines);

    void B_TesteClick();

    QLabel* LblCodBarra;
    QLabel* LblDesc;
    QLabel* LblPreco;
    QLineEdit* EdtCodBarra;
    QLineEdit* EdtDesc;
    QLineEdit* EdtPreco;
    QPushButton* B_Teste;
    QLineEdit* EdtInfo01;
    QLineEdit* EdtInfo02;
    QLabel* LblLinha3;
    QLabel* LblLinha4;
};

extern TF_Teste* F_Teste;
