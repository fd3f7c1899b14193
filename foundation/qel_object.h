// The root of the module's classes and of its exceptions.
//
// QelObject and QelException route object creation and destruction through
// the module allocator with class-level operator new/delete, so every object
// of the module lives in memory the allocator hands out (never a global
// replacement, which would capture the host's own allocations).
#ifndef QEL_FOUNDATION_QEL_OBJECT_H
#define QEL_FOUNDATION_QEL_OBJECT_H

#include <stddef.h>
#include <stdint.h>

class QelString;

/// All ones: "up to the end" as a count, "at the end" as an index.
constexpr uint32_t QelAll = 0xFFFFFFFFu;

/// Root of the framework's classes: no fields, a virtual destructor, and
/// object memory from the module allocator.
class QelObject {
public:
    class MemoryAllocationFailure;

    QelObject() = default;
    QelObject(const QelObject &) = default;
    QelObject &operator=(const QelObject &) = default;
    virtual ~QelObject();

    /// Object memory comes from Allocate and goes back through Free.
    static void *operator new(size_t size);
    static void *operator new[](size_t size);
    static void operator delete(void *p) noexcept;
    static void operator delete[](void *p) noexcept;
    /// Placement forms, for objects built in storage the caller owns.
    static void *operator new(size_t, void *where) noexcept { return where; }
    static void operator delete(void *, void *) noexcept {}
};

/// Root of the exception classes. Carries no data; subclasses are told
/// apart by type alone.
class QelException {
public:
    QelException() = default;
    QelException(const QelException &) = default;
    QelException &operator=(const QelException &) = default;
    virtual ~QelException();

    /// A new plain QelException from the module allocator (always of the
    /// base class, whatever the exception's own class). The caller deletes it.
    virtual QelException *Duplicate() const;

    /// The exception's text: empty for every class.
    virtual QelString Description() const;

    static void *operator new(size_t size);
    static void operator delete(void *p) noexcept;
};

/// Thrown when the module allocator cannot supply a block. The operation
/// that threw leaves its object as it was.
class QelObject::MemoryAllocationFailure : public QelException {
public:
    ~MemoryAllocationFailure() override;
};

#endif // QEL_FOUNDATION_QEL_OBJECT_H
