// QelCellArray: a growable array of cells with an optional release function.
//
// A cell holds a number or the address of an object that the array owns
// (then the release function, called for every cell on Clear, disposes of
// it). Cells are pointer-sized, so on 32-bit targets they are the 32-bit
// cells of the host's protocol and on 64-bit targets they can carry an
// address. The array grows by exactly what it is asked.
#ifndef QEL_FOUNDATION_QEL_CELL_ARRAY_H
#define QEL_FOUNDATION_QEL_CELL_ARRAY_H

#include <assert.h>
#include <stdint.h>

#include "foundation/qel_object.h"

/// One cell: 32 bits on 32-bit targets, pointer-sized elsewhere.
typedef uintptr_t QelCell;

/// Called by Clear with the address of every cell in index order.
typedef void (*QelCellRelease)(QelCell *cell);

class QelCellArray : public QelObject {
public:
    /// An empty array; release may be null.
    explicit QelCellArray(QelCellRelease release = nullptr);
    /// Clears the array (release runs for every cell).
    ~QelCellArray() override;

    QelCellArray(const QelCellArray &) = delete;
    QelCellArray &operator=(const QelCellArray &) = delete;

    /// When n is above the count, allocates exactly n cells (unless the
    /// storage already holds that many), copies the cells in use and frees
    /// the old storage (new cells are undefined until written); otherwise
    /// only the count changes, and cells beyond it are neither released nor
    /// freed. The count becomes n. Throws
    /// QelObject::MemoryAllocationFailure, changing nothing, on failure.
    virtual void Resize(uint32_t n);

    /// Address of cell i; when i is not below the count the array is first
    /// resized to i + 1.
    QelCell *At(uint32_t i);

    /// The value of cell i, which must be below the count.
    QelCell Get(uint32_t i) const
    {
        assert(i < count_);
        return cells_[i];
    }

    /// Number of cells in use.
    uint32_t Count() const { return count_; }

    /// Inserts value before cell index; an index beyond the count (QelAll,
    /// say) appends. Grows by exactly one cell.
    void Insert(QelCell value, uint32_t index = QelAll);

    /// Calls the release function (when there is one) with the address of
    /// every cell in order, frees the storage and sets the count to 0.
    void Clear();

    /// Unless other is this array: clears this one and appends every cell of
    /// other in order (the release function does not run for the copies).
    void Assign(const QelCellArray &other);

private:
    QelCell *cells_;         // storage, or null
    uint32_t count_;         // cells in use
    uint32_t allocated_;     // cells the storage holds
    QelCellRelease release_; // may be null
};

#endif // QEL_FOUNDATION_QEL_CELL_ARRAY_H
