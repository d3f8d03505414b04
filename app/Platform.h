// What the windows ask of the process, kept replaceable for tests.
#pragma once

namespace platform {

// Ends the process at once with the code. Tests replace it.
extern void (*ExitProcess)(int code);

// Blocks the calling thread for the milliseconds (the server restart's
// pause). Tests replace it.
extern void (*Sleep)(int milliseconds);

}  // namespace platform
