// QelString: the module's one text type.
//
// A QelString is a handle to a shared, reference-counted body of 8-bit bytes
// that is always zero-terminated; copies share the body and a holder that
// changes it first takes a body of its own (copy on write). Bodies come from
// the module allocator. A body made for a length n has the capacity
// (n + 32) & ~31; a growing body keeps to 32-byte steps up to 1 KiB and then
// grows by half, so long texts built piece by piece cost linear time.
// Positions and counts are unsigned 32-bit byte offsets; a count of QelAll
// means "up to the end". Only the ASCII letters take part in case folding.
#ifndef QEL_FOUNDATION_QEL_STRING_H
#define QEL_FOUNDATION_QEL_STRING_H

#include <stdint.h>
#include <string.h>

#include <atomic>

#include "foundation/qel_byte_buffer.h"
#include "foundation/qel_object.h"

/// The shared text of one or more QelStrings. The block (of the byte buffer)
/// holds the text and its terminator; its recorded size is the capacity.
class QelStringBody : public QelByteBuffer {
public:
    /// A body with a block of the given capacity, length 0, one reference.
    explicit QelStringBody(uint32_t capacity);

    uint32_t length;                  // bytes of text; the byte at length is 0
    std::atomic<uint32_t> references; // holders of the body
    bool writeOpen;                   // between BeginWrite and EndWrite

private:
    friend class QelString;
    QelStringBody(Borrowed, char *block, uint32_t capacity);
};

class QelString : public QelObject {
public:
    /// Flags of Find, StartsWith, EndsWith, Compare and ReplaceAll.
    enum : uint32_t {
        IgnoreCase = 1, // fold both sides through the upper-case table
        Backwards = 2   // Find searches from the end
    };

    /// Results of Compare; their bytes in memory spell "Less", "Equ ", "Grtr".
    enum : uint32_t {
        Less = 0x7373654Cu,
        Equal = 0x20757145u,
        Greater = 0x72747247u
    };

    /// All ones: up to the end.
    static constexpr uint32_t All = QelAll;
    /// What Find answers when the pattern does not occur.
    static constexpr uint32_t NotFound = QelAll;

    /// Case tables: 'a'..'z' to 'A'..'Z' (upper) and back (lower); every
    /// other byte, 0x80 to 0xFF included, maps to itself.
    static const unsigned char UpperCaseTable[256];
    static const unsigned char LowerCaseTable[256];

    /// The empty string (shares the module's one empty body).
    QelString();
    /// A one-byte string.
    explicit QelString(char c);
    /// count bytes from p (which may hold 0 bytes); p may be null for count 0.
    QelString(const char *p, uint32_t count);
    /// Zero-terminated text; null gives the empty string.
    QelString(const char *text);
    /// Shares other's body.
    QelString(const QelString &other);
    /// Takes other's body; other is left empty.
    QelString(QelString &&other) noexcept;
    ~QelString() override;

    QelString &operator=(const QelString &other) { return Assign(other); }
    QelString &operator=(QelString &&other) noexcept;
    QelString &operator=(const char *text) { return Assign(text); }

    /// Replaces the text. The QelString form shares the source's body.
    QelString &Assign(char c);
    QelString &Assign(const char *p, uint32_t count);
    QelString &Assign(const char *text);
    QelString &Assign(const QelString &other);

    /// Drops the body and shares the empty body.
    void Clear();

    /// Number of bytes of text.
    uint32_t Length() const { return body_->length; }
    bool IsEmpty() const { return body_->length == 0; }

    /// The zero-terminated bytes; valid until the string is next changed or
    /// destroyed. Views that stop at the first 0 byte may end early.
    const char *CString() const { return body_->Block(); }

    /// The byte at position, which must be below the length.
    char CharAt(uint32_t position) const;

    /// Adds text at the end; returns the string.
    QelString &Append(char c)
    {
        QelStringBody *body = body_;
        const uint32_t length = body->length;
        if (length + 1 < body->Size() && body->references.load(std::memory_order_acquire) == 1) {
            char *block = body->Block();
            block[length] = c;
            block[length + 1] = 0;
            body->length = length + 1;
            return *this;
        }
        return AppendByResizing(c);
    }
    QelString &Append(const char *p, uint32_t count)
    {
        QelStringBody *body = body_;
        const uint32_t length = body->length;
        if (count < body->Size() - length &&
            body->references.load(std::memory_order_acquire) == 1) {
            // Within the block: a move copes with text taken from this block.
            char *block = body->Block();
            if (count != 0)
                memmove(block + length, p, count);
            block[length + count] = 0;
            body->length = length + count;
            return *this;
        }
        return AppendByResizing(p, count);
    }
    QelString &Append(const char *text);
    QelString &Append(const QelString &other);

    /// Inserts text before position; a position at or beyond the length
    /// appends. Inserting a string into itself inserts its text as it was.
    void Insert(char c, uint32_t position);
    void Insert(const char *p, uint32_t count, uint32_t position);
    void Insert(const char *text, uint32_t position);
    void Insert(const QelString &other, uint32_t position);

    /// Makes sure the body can hold count bytes of text without
    /// reallocating; the length and the text stay.
    void Reserve(uint32_t count);

    /// Opens a write: the length becomes size and the returned pointer may
    /// be written for up to size bytes. Returns null, changing nothing, when
    /// a write is already open on this body.
    char *BeginWrite(uint32_t size);

    /// Ends an open write: the length becomes length (at most the size
    /// opened) or, for All, the number of bytes before the first 0 byte; the
    /// terminator is put back. Does nothing when no write is open.
    void EndWrite(uint32_t length = All);

    /// Where pattern occurs within the span of bytes from start, or
    /// NotFound. Forward: the pattern lies wholly within [start, start +
    /// span) and the lowest position is reported; a start at or beyond the
    /// length finds nothing. Backwards: a start at or beyond the length means
    /// the last byte, the pattern lies wholly within [start - span + 1,
    /// start] and the highest position is reported. An empty pattern, a span
    /// of 0 or a pattern longer than the span finds nothing. The pointer and
    /// count form takes every argument, so that it never mixes with the
    /// others. Flags: IgnoreCase, Backwards.
    uint32_t Find(char c, uint32_t start = 0, uint32_t span = All, uint32_t flags = 0) const;
    uint32_t Find(const char *text, uint32_t start = 0, uint32_t span = All,
                  uint32_t flags = 0) const;
    uint32_t Find(const QelString &pattern, uint32_t start = 0, uint32_t span = All,
                  uint32_t flags = 0) const;
    uint32_t Find(const char *p, uint32_t count, uint32_t start, uint32_t span,
                  uint32_t flags) const;

    /// Whether the text begins (ends) with the pattern; an empty pattern or
    /// one longer than the text gives false. Flags: IgnoreCase only.
    bool StartsWith(const char *p, uint32_t count, uint32_t flags) const;
    bool StartsWith(const char *text, uint32_t flags = 0) const;
    bool StartsWith(const QelString &pattern, uint32_t flags = 0) const;
    bool EndsWith(const char *p, uint32_t count, uint32_t flags) const;
    bool EndsWith(const char *text, uint32_t flags = 0) const;

    /// A new string of the count bytes from start (count cut to what
    /// remains; a start at or beyond the length gives the empty string).
    QelString Substring(uint32_t start, uint32_t count = All) const;

    /// Removes the range (cut to the text); in the second form the removed
    /// bytes go to removed, which is cleared first. A start at or beyond the
    /// length changes nothing.
    void Remove(uint32_t start, uint32_t count);
    void Remove(uint32_t start, uint32_t count, QelString &removed);

    /// Replaces the range (cut to the text) by the new text and returns the
    /// new length minus the old. A start at or beyond the length changes
    /// nothing and returns 0.
    int32_t Replace(uint32_t start, uint32_t count, const char *p, uint32_t n);
    int32_t Replace(uint32_t start, uint32_t count, const QelString &text);

    /// Replaces every occurrence of the pattern, searching on right behind
    /// each inserted replacement; returns how many were replaced. Flags:
    /// IgnoreCase only.
    uint32_t ReplaceAll(char c, const QelString &replacement, uint32_t flags = 0);
    uint32_t ReplaceAll(const char *p, uint32_t count, const QelString &replacement,
                        uint32_t flags);
    uint32_t ReplaceAll(const char *text, const QelString &replacement, uint32_t flags = 0);

    /// Removes a run of c (at most max bytes), or of any byte listed in the
    /// zero-terminated list, from the start (end). Returns the bytes removed.
    uint32_t TrimLeading(char c, uint32_t max = All);
    uint32_t TrimLeading(const char *list);
    uint32_t TrimTrailing(char c, uint32_t max = All);
    uint32_t TrimTrailing(const char *list);

    /// Trims white space (space, tab, carriage return, line feed) from both
    /// ends; returns the bytes removed.
    uint32_t TrimWhiteSpace();

    /// Removes count bytes (at most the length) from the start (end);
    /// returns the number removed.
    uint32_t RemoveFirst(uint32_t count);
    uint32_t RemoveLast(uint32_t count);

    /// Folds the bytes of the range through the upper-case (lower-case) table.
    void ToUpper(uint32_t start = 0, uint32_t count = All);
    void ToLower(uint32_t start = 0, uint32_t count = All);

    /// Reverses the byte order.
    void Reverse();

    /// Less, Equal or Greater: byte by byte from the start, bytes taken as
    /// signed 8-bit numbers (so 0x80..0xFF order before ASCII); the text that
    /// runs out first is the lesser. Flags: IgnoreCase only.
    uint32_t Compare(const char *p, uint32_t count, uint32_t flags) const;
    uint32_t Compare(const char *text, uint32_t flags = 0) const;
    uint32_t Compare(const QelString &other, uint32_t flags = 0) const;

    /// Whether the text, ignoring case, is "true", "t", "yes", "y", "on" or "1".
    bool IsTrue() const;

    /// Bytes the body can hold (its block size), terminator included.
    uint32_t Capacity() const { return body_->Size(); }
    /// Holders of this string's body.
    uint32_t ReferenceCount() const { return body_->references.load(std::memory_order_relaxed); }
    /// Whether both strings share one body.
    bool SharesBodyWith(const QelString &other) const { return body_ == other.body_; }

private:
    static QelStringBody *EmptyBody();
    QelString &AppendByResizing(char c);
    QelString &AppendByResizing(const char *p, uint32_t count);
    static void Retain(QelStringBody *body);
    static void Release(QelStringBody *body);
    bool IsSoleHolder() const;
    /// Gives the string a sole-held body of length n keeping its first bytes.
    void ResizeBody(uint32_t n);
    /// Replaces [start, start + removeCount) by n bytes from p.
    void Splice(uint32_t start, uint32_t removeCount, const char *p, uint32_t n);
    void FoldRange(uint32_t start, uint32_t count, const unsigned char *table);

    QelStringBody *body_; // never null
};

/// A new string holding both texts.
QelString operator+(const QelString &a, const QelString &b);
QelString operator+(const QelString &a, const char *b);

#endif // QEL_FOUNDATION_QEL_STRING_H
