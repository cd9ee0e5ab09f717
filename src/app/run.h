// Start-up: assembles the host from the program's pieces and runs it.
#pragma once

namespace quarnel {

// Does not return: the process ends from the host's event loop (status 0)
// or on a start-up failure (status 101).
[[noreturn]] void run();

}  // namespace quarnel
