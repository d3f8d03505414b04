// For window tests: what a test puts in place of the process's services
// (the program folder, exit, pauses, file dialogs, boxes, the document
// viewer) is put back as it was when the test ends, whatever it replaced.
#pragma once

#include "Platform.h"
#include "Settings.h"

namespace testsupport {

class FakePlatform {
public:
    FakePlatform()
        : appFolder_(AppFolderSource),
          exitProcess_(platform::ExitProcess),
          sleep_(platform::Sleep),
          chooseOpen_(platform::ChooseOpenFile),
          chooseSave_(platform::ChooseSaveFile),
          openDocument_(platform::OpenDocument),
          showBox_(platform::ShowBox)
    {
    }
    ~FakePlatform()
    {
        AppFolderSource = appFolder_;
        platform::ExitProcess = exitProcess_;
        platform::Sleep = sleep_;
        platform::ChooseOpenFile = chooseOpen_;
        platform::ChooseSaveFile = chooseSave_;
        platform::OpenDocument = openDocument_;
        platform::ShowBox = showBox_;
    }
    FakePlatform(const FakePlatform&) = delete;
    FakePlatform& operator=(const FakePlatform&) = delete;

private:
    decltype(AppFolderSource) appFolder_;
    decltype(platform::ExitProcess) exitProcess_;
    decltype(platform::Sleep) sleep_;
    decltype(platform::ChooseOpenFile) chooseOpen_;
    decltype(platform::ChooseSaveFile) chooseSave_;
    decltype(platform::OpenDocument) openDocument_;
    decltype(platform::ShowBox) showBox_;
};

}  // namespace testsupport
