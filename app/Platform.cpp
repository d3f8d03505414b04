#include "Platform.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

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

}  // namespace

void (*ExitProcess)(int) = &DefaultExit;
void (*Sleep)(int) = &DefaultSleep;

}  // namespace platform
