// SearchBodyPieces: the search tag's body cut into text and markup pieces.
//
// The body is cut once per tag call, before the first record is written, by
// a scanner that reads it byte by byte through a state table. Markup runs
// from its "<" to the ">" that closes it (a ">" inside a value quoted right
// after "=" does not), everything else is text. Placeholders are looked for
// within one piece at a time, so a placeholder never spans two pieces. The
// pieces joined in order give back the body exactly.
#ifndef QEL_TAGS_SEARCHDB_BODY_PIECES_H
#define QEL_TAGS_SEARCHDB_BODY_PIECES_H

#include <stdint.h>

#include "foundation/qel_cell_array.h"
#include "foundation/qel_object.h"
#include "foundation/qel_string.h"

class SearchBodyPieces : public QelObject {
public:
    /// Cuts body into pieces; marker is the placeholder marker, found
    /// without regard to case, whose presence each piece records.
    SearchBodyPieces(const QelString &body, const QelString &marker);

    SearchBodyPieces(const SearchBodyPieces &) = delete;
    SearchBodyPieces &operator=(const SearchBodyPieces &) = delete;

    /// Number of pieces (0 for an empty body).
    uint32_t Count() const { return ends_.Count(); }
    /// Offset in the body of piece i's first byte; i must be below Count.
    uint32_t Start(uint32_t i) const { return i == 0 ? 0 : static_cast<uint32_t>(ends_.Get(i - 1)); }
    /// Bytes of piece i.
    uint32_t Length(uint32_t i) const { return static_cast<uint32_t>(ends_.Get(i)) - Start(i); }
    /// A new string holding piece i.
    QelString Piece(uint32_t i) const { return body_.Substring(Start(i), Length(i)); }
    /// Whether piece i holds the marker, so that it needs substituting.
    bool HasMarker(uint32_t i) const { return markers_.Get(i) != 0; }
    /// The whole body (shared, not copied).
    const QelString &Body() const { return body_; }

private:
    QelString body_;        // the body as the host gave it
    QelCellArray ends_;     // offset just past every piece, in order
    QelCellArray markers_;  // 1 for a piece holding the marker, else 0
};

#endif // QEL_TAGS_SEARCHDB_BODY_PIECES_H
