/*
 * Hands control to the shell; status 0 needs run() to return.
 */
#include "lib/run.h"

int main() {
  mervo::desktop::run();
  return 0;
}
