// The module allocator: host blocks through the hooks, local blocks from the
// run-time heap, each marked so that it goes back where it came from.
#include "foundation/allocator.h"

#include <stdlib.h>

#include <atomic>

#include "foundation/qel_object.h"

namespace {

// Written at 'MIni' (never concurrently with a request), read by every
// allocation; atomics keep the reads well-defined on any host thread.
std::atomic<QelAllocateHook> allocateHookStore{nullptr};
std::atomic<QelFreeHook> freeHookStore{nullptr};

} // namespace

void SetAllocationHooks(QelAllocateHook allocateHook, QelFreeHook freeHook)
{
    allocateHookStore.store(allocateHook, std::memory_order_release);
    freeHookStore.store(freeHook, std::memory_order_release);
}

QelAllocateHook CurrentAllocateHook()
{
    return allocateHookStore.load(std::memory_order_acquire);
}

QelFreeHook CurrentFreeHook()
{
    return freeHookStore.load(std::memory_order_acquire);
}

void *Allocate(uint32_t n)
{
    if (n > UINT32_MAX - QelBlockHeaderSize)
        throw QelObject::MemoryAllocationFailure();
    const uint32_t total = n + QelBlockHeaderSize;

    unsigned char *block;
    unsigned char marker;
    if (QelAllocateHook hook = CurrentAllocateHook()) {
        block = static_cast<unsigned char *>(hook(total));
        marker = QelHostBlockMarker;
    } else {
        block = static_cast<unsigned char *>(malloc(total));
        marker = QelLocalBlockMarker;
    }
    if (block == nullptr)
        throw QelObject::MemoryAllocationFailure();
    unsigned char *p = block + QelBlockHeaderSize;
    p[-1] = marker;
    return p;
}

void Free(void *p)
{
    if (p == nullptr)
        return;
    unsigned char *bytes = static_cast<unsigned char *>(p);
    unsigned char *block = bytes - QelBlockHeaderSize;
    if (bytes[-1] != QelHostBlockMarker) {
        free(block);
        return;
    }
    // A host block belongs to the host's heap, which need not be the
    // module's run-time heap (a DLL's C runtime is its own). When the host
    // has withdrawn its release hook the block cannot go home; leaving it
    // is a small leak, handing it to free() would corrupt a heap.
    if (QelFreeHook hook = CurrentFreeHook())
        hook(block);
}
