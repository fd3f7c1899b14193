// HtmlEncode: makes a database value safe to show inside a page.
//
// The four markup characters and the bytes 0xA0 to 0xFF become their named
// entities (ISO 8859-1); the bytes 0x80 to 0x9F become "&#" and their
// three-digit value with no closing ';'; every other byte is copied as it is.
#ifndef QEL_FOUNDATION_HTML_ENCODE_H
#define QEL_FOUNDATION_HTML_ENCODE_H

#include "foundation/qel_string.h"

/// A new string holding text encoded for HTML.
QelString HtmlEncode(const QelString &text);

#endif // QEL_FOUNDATION_HTML_ENCODE_H
