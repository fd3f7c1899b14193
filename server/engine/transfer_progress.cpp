// transfer_progress.cpp: the per-thread progress counter of transfers.
#include "server/engine/transfer_progress.h"

namespace qelhost {

namespace {
thread_local std::atomic<uint64_t> *threadCounter = nullptr;
}

void SetThreadTransferCounter(std::atomic<uint64_t> *counter)
{
    threadCounter = counter;
}

void NoteTransferRecord()
{
    if (threadCounter)
        threadCounter->fetch_add(1, std::memory_order_relaxed);
}

} // namespace qelhost
