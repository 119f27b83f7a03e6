/*
 * Runs the start-up sequence with the dependencies the shipped program uses.
 */
#include "lib/run.h"

#include "lib/startup.h"

namespace mervo::desktop {

void run() { start_up(shipped_dependencies()); }

}  // namespace mervo::desktop
