// QelNameKey: a name together with its 32-bit name hash.
//
// The module recognises tag parameter, mode, field type, label and action
// names by key: two keys (or a key and a text hashed the same way) are equal
// when their hashes are equal; the names themselves are not compared.
#ifndef QEL_FOUNDATION_QEL_NAME_KEY_H
#define QEL_FOUNDATION_QEL_NAME_KEY_H

#include <stdint.h>

#include "foundation/qel_object.h"
#include "foundation/qel_string.h"

class QelNameKey : public QelObject {
public:
    /// The empty name with the hash of the empty text.
    QelNameKey();
    QelNameKey(const QelNameKey &other);
    /// A key for name; flags QelString::IgnoreCase makes the hash case-blind.
    explicit QelNameKey(const QelString &name, uint32_t flags = 0);
    explicit QelNameKey(const char *name, uint32_t flags = 0);

    QelNameKey &operator=(const QelNameKey &other) { return Assign(other); }

    /// Takes the other key's name and hash.
    QelNameKey &Assign(const QelNameKey &other);

    /// The name, with its case as given.
    const QelString &Name() const { return name_; }
    /// NameHash of the name (lower-cased first when made with IgnoreCase).
    uint32_t Hash() const { return hash_; }

    /// Equal when the hashes are.
    bool Equals(const QelNameKey &other) const { return hash_ == other.hash_; }
    /// Whether text, hashed with flags, has this key's hash.
    bool Equals(const char *text, uint32_t flags = 0) const;
    bool operator==(const QelNameKey &other) const { return hash_ == other.hash_; }
    bool operator!=(const QelNameKey &other) const { return hash_ != other.hash_; }

private:
    QelString name_; // the name with its case
    uint32_t hash_;  // its name hash
};

#endif // QEL_FOUNDATION_QEL_NAME_KEY_H
