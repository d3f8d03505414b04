#include "Platform.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

#include <QDesktopServices>
#include <QFileDialog>
#include <QUrl>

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

}  // namespace

void (*ExitProcess)(int) = &DefaultExit;
void (*Sleep)(int) = &DefaultSleep;
QString (*ChooseOpenFile)(QWidget*, const QString&, const QString&) = &DefaultOpen;
QString (*ChooseSaveFile)(QWidget*, const QString&, const QString&) = &DefaultSave;
void (*OpenDocument)(const QString&) = &DefaultOpenDocument;

}  // namespace platform
