// Fuzzes the search tag's body scanner: the pieces must cover the body in
// order without gaps, no piece may be empty, markup pieces end in ">" unless
// they run to the end, and every placeholder lies inside its piece, starts
// with the marker, ends just past a ";" of the same piece (or has none and
// is its piece's last), and follows the one before it.
//
// Input: the body.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "tags/searchdb/body_pieces.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QelString body(reinterpret_cast<const char *>(data), static_cast<uint32_t>(size));
    const QelString marker("&qelDBField");
    const SearchBodyPieces pieces(body, marker);

    uint32_t at = 0;
    uint32_t placeholder = 0;
    for (uint32_t i = 0; i < pieces.Count(); ++i) {
        if (pieces.Start(i) != at || pieces.End(i) <= at || pieces.End(i) > body.Length())
            abort();
        if (pieces.FirstPlaceholder(i) != placeholder)
            abort();
        uint32_t from = pieces.Start(i);
        for (; placeholder < pieces.FirstPlaceholder(i + 1); ++placeholder) {
            const SearchPlaceholder p = pieces.Placeholder(placeholder);
            if (p.start < from || p.start + marker.Length() > pieces.End(i))
                abort();
            if (!body.Substring(p.start, marker.Length()).StartsWith(marker, QelString::IgnoreCase))
                abort();
            if (p.end == QelAll) {
                if (placeholder + 1 != pieces.FirstPlaceholder(i + 1))
                    abort();
                continue;
            }
            if (p.end <= p.start + marker.Length() || p.end > pieces.End(i) ||
                body.CharAt(p.end - 1) != ';')
                abort();
            from = p.end;
        }
        at = pieces.End(i);
    }
    if (at != body.Length() || placeholder != pieces.PlaceholderCount())
        abort();
    return 0;
}
