#pragma once

namespace mervo::desktop {

// The shell's entry: assembles the window shell, builds the context on its
// own thread and runs the event loop on the calling thread. Ends the process
// itself; returns only if the event loop ever comes back without an error.
void run();

}  // namespace mervo::desktop
