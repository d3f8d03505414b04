/*
 * Holds the default process hooks: exit, sleep, file dialogs, opening documents and message boxes.
 * They are bound to the function pointers declared in the header, which the windows call and tests
 * reassign. It also loads Qt's translation, detects whether a display exists, and finds the local
 * IPv4 address. Without a display, the message-box default sends its text to standard error and
 * the activity log instead of showing a box.
 */
#include "Platform.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>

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
#include "WindowText.h"

namespace platform {
namespace {

void DefaultExit(int code)
{
    // At once: no static destructors racing the libraries' threads.
    std::fflush(nullptr);
    // The flush comes first because _Exit discards buffered stdio output, such as the lines
    // DefaultShowBox writes.
    std::_Exit(code);
}

void DefaultSleep(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

QString DefaultOpen(QWidget* parent, const QString& title, const QString& current)
{
    // The filters are separated by ";;", and the first one, text files, is the one the dialog
    // opens with.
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

QMessageBox::StandardButton DefaultShowBox(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                           const QString& text, QMessageBox::StandardButtons buttons)
{
    if (HasDisplay())
        return ExecBox(parent, icon, title, text, buttons);
    // Nobody can click: say it where a service's messages go, and go on.
    QString line = wintext::Shown(text);
    // Newlines become spaces so that each message is a single line in standard error and in the
    // log.
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QByteArray bytes = (title + QStringLiteral(": ") + line).toUtf8();
    std::fprintf(stderr, "%s\n", bytes.constData());
    std::fflush(stderr);
    LogWrite(1, bytes.toStdString());
    // Ok wins when both Ok and Yes are offered; a box offering neither answers NoButton.
    if (buttons & QMessageBox::Ok)
        return QMessageBox::Ok;
    if (buttons & QMessageBox::Yes)
        return QMessageBox::Yes;
    return QMessageBox::NoButton;
}

}  // namespace

bool InstallPortugueseTranslation()
{
    // The translator is parented to the application, which then frees it. On a failed load it is
    // never installed, so it is deleted here.
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral("qtbase_pt_BR"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

bool HasDisplay()
{
    // There is no display without a QGuiApplication, as with a console-only QCoreApplication or no
    // application at all.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    const QString name = QGuiApplication::platformName();
    return name != QLatin1String("offscreen") && name != QLatin1String("minimal");
}

QMessageBox::StandardButton ExecBox(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
                                    QMessageBox::StandardButtons buttons)
{
    QMessageBox box(icon, title, wintext::Shown(text), buttons, parent);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

// These pointers hold the defaults from static initialisation until a test swaps them.
void (*ExitProcess)(int) = &DefaultExit;
void (*Sleep)(int) = &DefaultSleep;
QString (*ChooseOpenFile)(QWidget*, const QString&, const QString&) = &DefaultOpen;
QString (*ChooseSaveFile)(QWidget*, const QString&, const QString&) = &DefaultSave;
void (*OpenDocument)(const QString&) = &DefaultOpenDocument;
QMessageBox::StandardButton (*ShowBox)(QWidget*, QMessageBox::Icon, const QString&, const QString&,
                                       QMessageBox::StandardButtons) = &DefaultShowBox;

QString FirstIPv4(const ifaddrs* list)
{
    for (const ifaddrs* a = list; a; a = a->ifa_next) {
        // Entries with no address, non-IPv4 families and loopback interfaces are skipped, so
        // getifaddrs' order decides which address wins.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || (a->ifa_flags & IFF_LOOPBACK))
            continue;
        char text[INET_ADDRSTRLEN];
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
        if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text))
            return QString::fromLatin1(text).trimmed();
    }
    return QString();
}

QString LocalIPv4()
{
    ifaddrs* all = nullptr;
    // When getifaddrs fails, no list was allocated and there is nothing to free. FirstIPv4 copies
    // the text into a QString before the list is freed.
    if (::getifaddrs(&all) != 0)
        return QString();
    const QString found = FirstIPv4(all);
    ::freeifaddrs(all);
    return found;
}

}  // namespace platform
