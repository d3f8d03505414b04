#include "Platform.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

#include <QDesktopServices>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <QUrl>

#include "ActivityLog.h"

namespace platform {
namespace {

void DefaultExit(int code)
{
    // At once: no static destructors racing the libraries' threads.
    std::fflush(nullptr);
    std::_Exit(code);
}

void DefaultSleep(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

QString DefaultOpen(QWidget* parent, const QString& title, const QString& current)
{
    return QFileDialog::getOpenFileName(parent, title, current,
                                        QStringLiteral("Arquivos de texto (*.txt);;Todos os arquivos (*)"));
}

QString DefaultSave(QWidget* parent, const QString& title, const QString& current)
{
    return QFileDialog::getSaveFileName(parent, title, current,
                                        QStringLiteral("Arquivos de texto (*.txt);;Todos os arquivos (*)"));
}

void DefaultOpenDocument(const QString& path)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

QString Shown(const QString& text)
{
    QString s = text;
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return s;
}

QMessageBox::StandardButton DefaultShowBox(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                           const QString& text, QMessageBox::StandardButtons buttons)
{
    if (HasDisplay())
        return ExecBox(parent, icon, title, text, buttons);
    // Nobody can click: say it where a service's messages go, and go on.
    QString line = Shown(text);
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QByteArray bytes = (title + QStringLiteral(": ") + line).toUtf8();
    std::fprintf(stderr, "%s\n", bytes.constData());
    std::fflush(stderr);
    LogWrite(1, bytes.toStdString());
    if (buttons & QMessageBox::Ok)
        return QMessageBox::Ok;
    if (buttons & QMessageBox::Yes)
        return QMessageBox::Yes;
    return QMessageBox::NoButton;
}

}  // namespace

bool InstallPortugueseTranslation()
{
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral("qtbase_pt_BR"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

bool HasDisplay()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    const QString name = QGuiApplication::platformName();
    return name != QLatin1String("offscreen") && name != QLatin1String("minimal");
}

QMessageBox::StandardButton ExecBox(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
                                    QMessageBox::StandardButtons buttons)
{
    QMessageBox box(icon, title, Shown(text), buttons, parent);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void (*ExitProcess)(int) = &DefaultExit;
void (*Sleep)(int) = &DefaultSleep;
QString (*ChooseOpenFile)(QWidget*, const QString&, const QString&) = &DefaultOpen;
QString (*ChooseSaveFile)(QWidget*, const QString&, const QString&) = &DefaultSave;
void (*OpenDocument)(const QString&) = &DefaultOpenDocument;
QMessageBox::StandardButton (*ShowBox)(QWidget*, QMessageBox::Icon, const QString&, const QString&,
                                       QMessageBox::StandardButtons) = &DefaultShowBox;

}  // namespace platform
