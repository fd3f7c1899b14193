// stop_signals.h: an administrator's command stopped by a signal leaves
// nothing behind.
//
// SIGINT, SIGTERM and SIGHUP are taken by a thread of their own (sigwait),
// which removes every temporary file the command is writing (those noted in
// temporary_files.h), says so, and ends the process by the same signal.
#ifndef QELHOST_CLI_ADMIN_COMMANDS_STOP_SIGNALS_H
#define QELHOST_CLI_ADMIN_COMMANDS_STOP_SIGNALS_H

namespace qelhost {

// Call before any other thread is made: the threads made later inherit the
// blocked signals, so only the waiting thread takes them.
void RemoveTemporariesOnStop();

} // namespace qelhost

#endif
