// The module allocator: every block of the module's memory comes from here.
//
// Blocks come from the host's allocation hook once 'MIni' has stored it, and
// from the run-time heap before that (or when the host supplies no hooks).
// A marker byte just before the address handed out records the source, so a
// block always goes back where it came from, whenever it is freed.
#ifndef QEL_FOUNDATION_ALLOCATOR_H
#define QEL_FOUNDATION_ALLOCATOR_H

#include <stdint.h>

#include "qel/qel.h"

/// Marker byte of a block that came from the host's allocation hook.
constexpr unsigned char QelHostBlockMarker = 0x55;
/// Marker byte of a block that came from the module's run-time heap.
constexpr unsigned char QelLocalBlockMarker = 0xAA;
/// Bytes placed before every block handed out. The marker is the last of
/// them; the rest keep the handed-out address aligned for any object.
constexpr uint32_t QelBlockHeaderSize = 16;

/// Stores the host's two memory hooks (both or neither may be null). Called
/// on every 'MIni'; later allocations use the hooks, and blocks freed later
/// go back by their markers. Tests call it directly to inject failures.
void SetAllocationHooks(QelAllocateHook allocateHook, QelFreeHook freeHook);

/// The stored allocation hook, or null.
QelAllocateHook CurrentAllocateHook();
/// The stored release hook, or null.
QelFreeHook CurrentFreeHook();

/// Returns n usable bytes, aligned for any object. Throws
/// QelObject::MemoryAllocationFailure when no memory can be had (the hook
/// answered null, the heap is exhausted, or n is too large to be served).
void *Allocate(uint32_t n);

/// Gives back a block that Allocate returned; null does nothing. A host
/// block goes to the host's release hook, a local block to the heap. A host
/// block freed when the hooks have become null is left alone: it is never
/// handed to the module's heap.
void Free(void *p);

#endif // QEL_FOUNDATION_ALLOCATOR_H
