#include "U_Teste.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "Ro_roz.h"
#include "Settings.h"

TF_Teste* F_Teste = nullptr;

TF_Teste::TF_Teste()
{
    F_Teste = this;
    setWindowTitle(QStringLiteral("Teste de produto"));
    auto label = [this](const QString& text, int y) {
        auto* l = new QLabel(text, this);
        l->setGeometry(10, y, 90, 22);
        return l;
    };
    auto edit = [this](int y) {
        auto* e = new QLineEdit(this);
        e->setGeometry(100, y, 280, 24);
        return e;
    };
    LblCodBarra = label(QStringLiteral("Código:"), 12);
    EdtCodBarra = edit(10);
    LblDesc = label(QStringLiteral("Descrição:"), 44);
    EdtDesc = edit(42);
    LblPreco = label(QStringLiteral("Preço:"), 76);
    EdtPreco = edit(74);
    LblLinha3 = label(QStringLiteral("Linha 3:"), 110);
    EdtInfo01 = edit(108);
    LblLinha4 = label(QStringLiteral("Linha 4:"), 142);
    EdtInfo02 = edit(140);
    B_Teste = new QPushButton(QStringLiteral("Testar"), this);
    B_Teste->resize(100, 28);
    connect(B_Teste, &QPushButton::clicked, this, &TF_Teste::B_TesteClick);
    connect(EdtCodBarra, &QLineEdit::returnPressed, this, &TF_Teste::B_TesteClick);
    ApplyDisplayMode(true);
}

TF_Teste::~TF_Teste()
{
    // Only a window that is still the one recorded clears F_Teste, so destroying an older window
    // leaves a newer one's pointer in place.
    if (F_Teste == this)
        F_Teste = nullptr;
}

void TF_Teste::ApplyDisplayMode(bool twoLines)
{
    EdtInfo01->setVisible(!twoLines);
    EdtInfo02->setVisible(!twoLines);
    LblLinha3->setVisible(!twoLines);
    LblLinha4->setVisible(!twoLines);
    // In two-line mode the button sits under the price row at 110; otherwise it goes to 176, below
    // the Linha 4 field (140 plus its height of 24).
    B_Teste->move(190, twoLines ? 110 : 176);
    resize(400, twoLines ? 170 : 245);
}

void TF_Teste::B_TesteClick()
{
    const QByteArray code = EdtCodBarra->text().toUtf8();
    // The same buffer serves every getter, and each result becomes a QString before the next call.
    char buffer[256];
    if (LookupFind(code.constData(), Settings.BDPath.c_str())) {
        // Shown exactly as the library returns them.
        EdtCodBarra->setText(QString::fromUtf8(LookupGetBarcode(buffer)));
        EdtDesc->setText(QString::fromUtf8(LookupGetDescription(buffer)));
        EdtPreco->setText(QString::fromUtf8(LookupGetPrice(buffer)));
        EdtInfo01->setText(QString::fromUtf8(LookupGetLine3(buffer)));
        EdtInfo02->setText(QString::fromUtf8(LookupGetLine4(buffer)));
        return;
    }
    EdtDesc->setText(QStringLiteral("Produto"));
    EdtPreco->setText(QStringLiteral("Não encontrado"));
    EdtInfo01->clear();
    EdtInfo02->clear();
}
