// HtmlEncode: makes a database value safe to show inside a page.
//
// The four markup characters and the bytes 0xA0 to 0xFF become their named
// entities (ISO 8859-1); the bytes 0x80 to 0x9F become "&#" and their
// three-digit value with no closing ';'; every other byte is copied as it is.
// A reference "&#N;" to a character beyond Latin-1 (N in decimal without a
// leading zero, 256 to 1114111, not a surrogate) is kept as it is: that is
// how such a character is stored (browsers post it so from a Latin-1 page),
// so the page shows the character rather than the reference's text.
#ifndef QEL_FOUNDATION_HTML_ENCODE_H
#define QEL_FOUNDATION_HTML_ENCODE_H

#include "foundation/qel_string.h"

/// A new string holding text encoded for HTML.
QelString HtmlEncode(const QelString &text);

/// text when it is at most `longest` bytes; otherwise its first bytes, at
/// most `kept` of them, and "...". A character reference ("&name;", "&#N;",
/// "&#xH;", or the three-digit "&#NNN" HtmlEncode writes) is kept whole or
/// left out whole: the cut falls before a reference that would cross the
/// bound, so a shortened text never shows half a reference.
QelString ShortenedText(const QelString &text, uint32_t longest, uint32_t kept);

#endif // QEL_FOUNDATION_HTML_ENCODE_H
