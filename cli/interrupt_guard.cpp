/*
 * interrupt_guard.cpp - the SIGINT handler of the program's commands.
 */
#include "interrupt_guard.h"

#include "hostapi/dialogs.h"

namespace cli {
namespace {

volatile sig_atomic_t gInterrupted = 0;

void OnInterrupt(int) {
    gInterrupted = 1;
    HostProgressInterrupt(); /* a lock-free atomic store */
}

} // namespace

InterruptGuard::InterruptGuard() {
    gInterrupted = 0;
    HostProgressResetInterrupt();
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &previous_);
}

InterruptGuard::~InterruptGuard() { sigaction(SIGINT, &previous_, nullptr); }

bool InterruptGuard::Interrupted() { return gInterrupted != 0; }

} // namespace cli
