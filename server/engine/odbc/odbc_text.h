// odbc_text.h: the character set at the boundary between the pages and an
// ODBC data source.
//
// The pages and the module speak Latin-1. A data source that speaks UTF-8
// has its text converted both ways here: a character outside Latin-1 read
// from the data source reaches the module as a numeric character reference
// ("&#8364;"), the form browsers send for such a character typed into a
// Latin-1 form, and such a reference in a value written to the data source
// becomes the character again, so a value survives a round trip through
// the editor.
#ifndef QELHOST_ENGINE_ODBC_ODBC_TEXT_H
#define QELHOST_ENGINE_ODBC_ODBC_TEXT_H

#include <string>

namespace qelhost {

// UTF-8 text as Latin-1, characters past U+00FF as "&#N;". A byte that does
// not begin a valid UTF-8 sequence is kept as it is (text that was Latin-1
// already, as in an error text that quotes a page's value).
std::string Utf8ToLatin1(const std::string &text);

// Latin-1 text as UTF-8; a reference "&#N;" or "&#xH;" to a character past
// U+00FF becomes that character (references to Latin-1 characters stay as
// they are: a browser sends those characters themselves).
std::string Latin1ToUtf8(const std::string &text);

} // namespace qelhost

#endif
