#pragma once

namespace selvarine::app {

// The whole life of the process: start-up, the GUI loop, exit. Ends the process with
// status 0 after the last window, or 101 on a start-up failure; never returns.
[[noreturn]] void run(int argc, char** argv);

} // namespace selvarine::app
