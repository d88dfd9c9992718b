/*
 * interrupt_guard.h - SIGINT (Ctrl-C) for the length of a command: the
 * handler marks the host's running work as interrupted, so that an import
 * stops cleanly at its next progress update (the run releases what it
 * holds and the documents saved so far are committed when the database
 * closes), and notes the interrupt for commands that wait on processes.
 * The handler is installed without SA_RESTART: a blocking wait returns
 * with EINTR. The previous handling comes back when the guard goes.
 */
#ifndef CLI_INTERRUPT_GUARD_H
#define CLI_INTERRUPT_GUARD_H

#include <signal.h>

namespace cli {

class InterruptGuard {
public:
    InterruptGuard();
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard &) = delete;
    InterruptGuard &operator=(const InterruptGuard &) = delete;

    /* True once SIGINT came while the guard was in place. */
    static bool Interrupted();

private:
    struct sigaction previous_ {};
};

} // namespace cli

#endif
