// QelTextSplitter: cuts a text into the pieces between its delimiters.
//
// A text holding n delimiters gives n + 1 pieces, empty pieces included; an
// empty text or an empty delimiter gives no pieces at all.
#ifndef QEL_FOUNDATION_QEL_TEXT_SPLITTER_H
#define QEL_FOUNDATION_QEL_TEXT_SPLITTER_H

#include <stdint.h>

#include "foundation/qel_cell_array.h"
#include "foundation/qel_object.h"
#include "foundation/qel_string.h"

class QelTextSplitter : public QelObject {
public:
    /// Splits text at every delimiter (matched without regard to case when
    /// flags holds QelString::IgnoreCase).
    QelTextSplitter(const QelString &text, const QelString &delimiter, uint32_t flags = 0);

    /// Number of pieces.
    uint32_t Count() const { return starts_.Count(); }

    /// A new string holding piece index; empty for an index at or beyond
    /// the count.
    QelString Piece(uint32_t index) const;

private:
    QelString text_;      // the text that was split
    QelString delimiter_; // the delimiter
    QelCellArray starts_; // start position of every piece, in order
};

#endif // QEL_FOUNDATION_QEL_TEXT_SPLITTER_H
