// html_entities.h: decoding of HTML character references in attribute values.
//
// Pages are Latin-1, so a reference decodes to one byte when its character
// has one: the numeric forms up to 255 and the named references of the
// Latin-1 set (with quot, amp, lt, gt, apos). A reference to a character
// outside Latin-1, an unknown name or a malformed reference stays as written,
// so nothing is lost.
#ifndef QELHOST_COMMON_HTML_ENTITIES_H
#define QELHOST_COMMON_HTML_ENTITIES_H

#include <string>
#include <string_view>

namespace qelhost {

std::string DecodeCharacterReferences(std::string_view text);

// Text as the module writes it (Latin-1 bytes, markup characters and others
// as references) as plain UTF-8 text: every well-formed reference to a
// character (named from the Latin-1 set, or numeric) becomes that character,
// every other byte its Latin-1 character. For plain-text files such as the
// error log.
std::string StoredTextToPlainUtf8(std::string_view text);

// The length of a well-formed reference ("&name;", "&#123;", "&#x1F;") at the
// start of text, or 0 when text does not start with one.
size_t CharacterReferenceLength(std::string_view text);

} // namespace qelhost

#endif
