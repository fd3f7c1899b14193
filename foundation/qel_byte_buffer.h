// QelByteBuffer: a block of bytes from the module allocator with its size.
//
// The host-call layer hands buffers to the host for it to fill; the string body
// is a byte buffer with text fields added. A buffer never grows by more than
// it is asked, and asking for less only lowers the recorded size.
#ifndef QEL_FOUNDATION_QEL_BYTE_BUFFER_H
#define QEL_FOUNDATION_QEL_BYTE_BUFFER_H

#include <stdint.h>

#include "foundation/qel_object.h"

class QelByteBuffer : public QelObject {
public:
    /// Allocates a block of size bytes (contents undefined); no block for 0.
    explicit QelByteBuffer(uint32_t size = 0);
    ~QelByteBuffer() override;

    QelByteBuffer(const QelByteBuffer &) = delete;
    QelByteBuffer &operator=(const QelByteBuffer &) = delete;

    /// When size is above the recorded size, allocates a block of exactly
    /// size bytes, copies the old recorded size of bytes into it when keep is
    /// set, and frees the old block. The recorded size becomes size in every
    /// case. Returns the block. Throws QelObject::MemoryAllocationFailure,
    /// leaving the buffer as it was, when no block can be had.
    char *Resize(uint32_t size, bool keep);

    /// Pointer to the byte at offset (the block must exist).
    char *At(uint32_t offset) const { return block_ + offset; }

    /// The block, or null when none was ever allocated.
    char *Block() const { return block_; }

    /// The size last asked for; the block is at least this large.
    uint32_t Size() const { return size_; }

protected:
    /// Adopts a block that the buffer does not free (for static storage).
    struct Borrowed {};
    QelByteBuffer(Borrowed, char *block, uint32_t size) : block_(block), size_(size), owned_(false)
    {}

    char *block_;   // the memory, or null
    uint32_t size_; // recorded size
    bool owned_;    // whether the destructor frees the block
};

#endif // QEL_FOUNDATION_QEL_BYTE_BUFFER_H
