// Fuzzes QelTextSplitter: the pieces and the delimiters between them must
// give back the text, no piece may hold the delimiter, and there is one
// piece more than non-overlapping delimiters.
//
// Input: byte 0 = flags (bit 0: IgnoreCase), byte 1 = delimiter length; then
// the delimiter, then the text.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "foundation/qel_text_splitter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const uint32_t flags = data[0] & QelString::IgnoreCase;
    const size_t rest = size - 2;
    const uint32_t dlen = static_cast<uint32_t>(std::min<size_t>(data[1], rest));
    const QelString delimiter(reinterpret_cast<const char *>(data + 2), dlen);
    const QelString text(reinterpret_cast<const char *>(data + 2 + dlen),
                         static_cast<uint32_t>(rest - dlen));

    const QelTextSplitter splitter(text, delimiter, flags);
    if (text.IsEmpty() || delimiter.IsEmpty()) {
        if (splitter.Count() != 0 || splitter.Piece(0).Length() != 0)
            abort();
        return 0;
    }

    // Walk the text: piece, delimiter, piece, ... must cover it exactly.
    uint32_t at = 0;
    for (uint32_t i = 0; i < splitter.Count(); ++i) {
        const QelString piece = splitter.Piece(i);
        if (piece.Length() > text.Length() - at ||
            memcmp(piece.CString(), text.CString() + at, piece.Length()) != 0)
            abort();
        if (piece.Find(delimiter, 0, QelString::All, flags) != QelString::NotFound)
            abort();
        at += piece.Length();
        if (i + 1 < splitter.Count()) {
            if (text.Find(delimiter, at, delimiter.Length(), flags) != at)
                abort();
            at += delimiter.Length();
        }
    }
    if (at != text.Length())
        abort();
    if (splitter.Piece(splitter.Count()).Length() != 0)
        abort();
    return 0;
}
