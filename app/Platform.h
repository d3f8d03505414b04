// What the windows ask of the process, kept replaceable for tests.
#pragma once

#include <QString>

class QWidget;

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

}  // namespace platform
