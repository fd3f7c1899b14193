// NameHash and QelCrc32: the 32-bit hash that stands for a name.
//
// The hash is the reflected CRC-32 (polynomial 0xEDB88320) with the register
// starting at 0 and the final register complemented; the empty text hashes
// to 0xFFFFFFFF. It is never stored and never leaves the module: it only
// stands for a name in comparisons.
#ifndef QEL_FOUNDATION_NAME_HASH_H
#define QEL_FOUNDATION_NAME_HASH_H

#include <stdint.h>

#include "foundation/qel_object.h"
#include "foundation/qel_string.h"

/// The hash of text; flags QelString::IgnoreCase hashes the lower-cased text.
uint32_t NameHash(const QelString &text, uint32_t flags = 0);
uint32_t NameHash(const char *text, uint32_t flags = 0);
uint32_t NameHash(const char *p, uint32_t count, uint32_t flags);

/// A CRC-32 accumulator over the standard 256-entry table.
class QelCrc32 : public QelObject {
public:
    /// The register starts at 0.
    QelCrc32() : register_(0) {}

    /// Folds count bytes into the register; returns the register's complement.
    uint32_t Update(const void *bytes, uint32_t count);

    /// The standard table: entry i is the register after folding the byte i.
    static const uint32_t Table[256];

private:
    uint32_t register_;
};

#endif // QEL_FOUNDATION_NAME_HASH_H
