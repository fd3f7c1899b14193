// The raw calling form shared by every family of the host-call layer: one call of
// a dispatcher, and the buffer protocol for texts that the host answers.
// Only the bridge includes this header; the tags use the family headers.
#ifndef QEL_HOST_HOST_CALL_H
#define QEL_HOST_HOST_CALL_H

#include <stdint.h>

#include "foundation/qel_byte_buffer.h"
#include "foundation/qel_string.h"
#include "host/database_services.h"
#include "qel/qel.h"

/// Capacity of the first buffer offered for a text the host answers.
constexpr uint32_t QelDefaultAnswerCapacity = 32;

/// One call of the request's service dispatcher (page, tag, output and
/// preference services). A host without the dispatcher answers
/// QelStatusNotSupported.
uint32_t CallService(QelRequest &request, uint32_t service, QelArg a1 = 0, QelArg a2 = 0,
                     QelArg a3 = 0, QelArg a4 = 0, QelArg a5 = 0);

/// One call of the request's database dispatcher.
uint32_t CallDatabase(QelRequest &request, uint32_t service, QelArg a1 = 0, QelArg a2 = 0,
                      QelArg a3 = 0, QelArg a4 = 0, QelArg a5 = 0, QelArg a6 = 0);

/// The address of a text, buffer or cell as a dispatcher argument.
template <class T>
inline QelArg ArgOf(T *p)
{
    return (QelArg)p;
}
template <class T>
inline QelArg ArgOf(const T *p)
{
    return (QelArg)p;
}

/// A page or preference service given two texts (a1/a2 the first and its
/// size, a3/a4 the second); true when the host took them.
bool SendTwoTexts(QelRequest &request, uint32_t service, const QelString &first,
                  const QelString &second);

/// A database service that takes only the handle (in a cell, argument 1).
uint32_t CallOnHandle(QelRequest &request, uint32_t service, QelDatabaseHandle handle);

/// A database service that counts something of the handle into the cell of
/// argument 6; 0 when the call fails.
uint32_t CountOnHandle(QelRequest &request, uint32_t service, QelDatabaseHandle handle);

/// A database service that names a record of the handle by its ID: the ID
/// as text (the size cell counts the length only, no terminator) and the
/// value type cell saying text.
uint32_t CallWithRecordId(QelRequest &request, uint32_t service, QelDatabaseHandle handle,
                          const QelString &recordId);

/// A text going to the host: its zero-terminated bytes and a size cell that
/// counts the terminator (or, for the services that say "length", not).
/// The string must outlive the call.
struct QelOutgoingText {
    explicit QelOutgoingText(const QelString &text, bool countTerminator = true)
        : bytes(text.CString()), size(text.Length() + (countTerminator ? 1u : 0u))
    {}
    QelArg Text() const { return (QelArg)bytes; }
    QelArg Size() { return (QelArg)&size; }

    const char *bytes;
    uint32_t size;
};

/// The largest first buffer offered from the stack rather than allocated:
/// most values of a listing fit it, and a listing asks for one per
/// placeholder of every record.
constexpr uint32_t QelStackAnswerCapacity = 64;

/// Receives a text through the buffer protocol. call(buffer, sizeCell) makes
/// the host call with a buffer and the address of a cell holding the
/// buffer's capacity. On 'MBtS' the buffer is resized, without keeping its
/// contents, to exactly the capacity the host named and the call is made
/// once more; a second 'MBtS' is final. On success take(bytes, count) gets
/// exactly the byte count the host set. Returns the final status; take is
/// called only on success. Throws QelObject::MemoryAllocationFailure when no
/// buffer can be had.
template <class Call, class Take>
uint32_t ReceiveTextInto(uint32_t capacity, Take take, Call call)
{
    char local[QelStackAnswerCapacity];
    const bool onStack = capacity <= QelStackAnswerCapacity;
    QelByteBuffer buffer(onStack ? 0 : capacity);
    char *block = onStack ? local : buffer.Block();
    uint32_t blockSize = capacity;
    uint32_t size = capacity;
    uint32_t status = call(block, &size);
    if (status == QelStatusBufferTooSmall) {
        const uint32_t needed = size;
        if (!onStack || needed > capacity)
            block = buffer.Resize(needed, false);
        blockSize = needed;
        size = needed;
        status = call(block, &size);
    }
    if (status == 0)
        take(block, size < blockSize ? size : blockSize);
    return status;
}

/// ReceiveTextInto, the text taken into text (changed only on success).
template <class Call>
uint32_t ReceiveText(uint32_t capacity, QelString &text, Call call)
{
    return ReceiveTextInto(
        capacity, [&text](const char *bytes, uint32_t count) { text.Assign(bytes, count); }, call);
}

#endif // QEL_HOST_HOST_CALL_H
