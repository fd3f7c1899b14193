// text_utilities.h: small text helpers shared by the host's parts.
//
// Texts are byte strings (pages and stored values are Latin-1); the case
// folding is case_folding.h's.
#ifndef QELHOST_COMMON_TEXT_UTILITIES_H
#define QELHOST_COMMON_TEXT_UTILITIES_H

#include <cstdint>
#include <string>
#include <string_view>

#include "server/common/case_folding.h"

namespace qelhost {

// The name part of a Host header: "example.org:8080" -> "example.org",
// "[::1]:8080" -> "[::1]".
std::string HostNameOf(std::string_view host);

// Spaces, tabs, carriage returns and line feeds trimmed from both ends.
std::string_view Trim(std::string_view text);
// Only spaces and tabs trimmed from both ends: the white space HTTP allows
// around a header's value.
std::string_view TrimSpacesAndTabs(std::string_view text);

// & < > " ' written as character references; every other byte unchanged.
std::string HtmlEncode(std::string_view text);

// Appends character c (a Unicode scalar value) in UTF-8.
void AppendUtf8(uint32_t c, std::string *out);

// HtmlEncode for text in the module's form: a reference "&#N;" to a
// character beyond Latin-1 (N canonical decimal) is how such a character is
// stored, so it is kept and the page shows the character.
std::string HtmlEncodeStoredText(std::string_view text);

// 'MNtF' for a code whose four bytes are printable ASCII, else 0x4D4E7446.
std::string FourCcText(uint32_t code);

// The current time as ISO 8601 in UTC with milliseconds: 2026-01-31T12:00:00.123Z
std::string IsoTimeNow();
void AppendIsoTimeNow(std::string *out);

// Control bytes (and DEL) replaced by escapes, so that a text stays on one
// log line: "\n" becomes "\\n", other bytes "\\xHH".
std::string OneLine(std::string_view text);
void AppendOneLine(std::string *out, std::string_view text);

// True for names that carry a secret: any holding "password", "passwd" or
// "pwd" in any letter case.
bool IsSecretName(std::string_view name);

// Every occurrence of secret (3 bytes or more) in text replaced by "********".
void RedactSecret(std::string *text, std::string_view secret);

// A query string with the value of every argument of a secret name replaced
// by "********", for the request log.
std::string RedactQuery(std::string_view query);
void AppendRedactedQuery(std::string *out, std::string_view query);

} // namespace qelhost

#endif
