// transfer_progress.h: how far an export or import has got, for the
// administrator's commands that show a progress bar.
//
// A thread that runs an export or import may point its progress at a
// counter; the backends add each record they write or read. The counter is
// read by another thread (the one drawing the bar), hence the atomic. Tag
// calls never set one, so for them the note costs one thread-local read.
#ifndef QELHOST_ENGINE_TRANSFER_PROGRESS_H
#define QELHOST_ENGINE_TRANSFER_PROGRESS_H

#include <atomic>
#include <cstdint>

namespace qelhost {

// The counter the calling thread's transfers add to (null: none).
void SetThreadTransferCounter(std::atomic<uint64_t> *counter);

// Adds one record to the calling thread's counter, when it has one.
void NoteTransferRecord();

} // namespace qelhost

#endif
