// What the windows ask of the process, kept replaceable for tests.
#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;
struct ifaddrs;

namespace platform {

// Ends the process at once with the code. Tests replace it.
extern void (*ExitProcess)(int code);

// Blocks the calling thread for the milliseconds (the server restart's
// pause). Tests replace it.
extern void (*Sleep)(int milliseconds);

// File dialogs: the chosen path, or an empty text when cancelled. Tests
// replace them with their answers.
extern QString (*ChooseOpenFile)(QWidget* parent, const QString& title, const QString& current);
extern QString (*ChooseSaveFile)(QWidget* parent, const QString& title, const QString& current);

// Opens a file in the desktop's default viewer. Tests replace it.
extern void (*OpenDocument)(const QString& path);

// Loads Qt's own Brazilian Portuguese texts ("Sim", "Não", "Cancelar") into
// the application. False when the translation is not installed.
bool InstallPortugueseTranslation();

// False where nobody can see a window: Qt's offscreen or minimal platform,
// as a service or a machine without a desktop runs the program.
bool HasDisplay();

// The address the terminals must be set to reach: the computer's first IPv4
// address that is not a loopback one; empty when it has none.
QString LocalIPv4();
// The same over a list of interfaces as getifaddrs gives it.
QString FirstIPv4(const ifaddrs* list);

// A modal message box: icon, caption, text ("\r" starts a line) and buttons;
// returns the button clicked. The default shows the box where there is a
// display; without one it writes the text to standard error and to the
// activity log and answers the first of Ok and Yes offered, since nobody can
// click. Window tests that answer real boxes set it to ExecBox.
extern QMessageBox::StandardButton (*ShowBox)(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                              const QString& text, QMessageBox::StandardButtons buttons);
// Always a real modal box, display or not.
QMessageBox::StandardButton ExecBox(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
                                    QMessageBox::StandardButtons buttons);

}  // namespace platform
