// form_decoding.h: query strings and form bodies into ordered name/value lists.
//
// Path arguments come from the query string, post arguments from an
// application/x-www-form-urlencoded or multipart/form-data body. Both keep
// the order sent, repeats included. Values are bytes (browsers post in the
// page's character set, Latin-1 here). Malformed input (a "%" not followed by
// two hex digits, a multipart body that is cut short or has no boundary) is
// refused with a message, never guessed at.
#ifndef QELHOST_COMMON_FORM_DECODING_H
#define QELHOST_COMMON_FORM_DECODING_H

#include <string>
#include <string_view>
#include <vector>

namespace qelhost {

struct NameValue {
    std::string name;
    std::string value;
};
using ArgumentList = std::vector<NameValue>;

// Decodes "%XX" escapes, and "+" as a space when plusIsSpace.
bool PercentDecode(std::string_view text, bool plusIsSpace, std::string *out, std::string *error);

// "a=1&b=2&a=3": empty segments are skipped, a segment without "=" is a name
// with the empty value.
bool DecodeUrlEncoded(std::string_view text, ArgumentList *out, std::string *error);

// The boundary parameter of a multipart/form-data content type, or "".
std::string MultipartBoundary(std::string_view contentType);

// Every part of a multipart/form-data body, in order: the name from its
// Content-Disposition, the value its content (a file's bytes for a file field).
// When fileNames is given, it gets one entry per part: the last component
// of the part's filename parameter ("C:\\Users\\me\\a.csv" gives "a.csv";
// "" when it has none).
bool DecodeMultipart(std::string_view body, std::string_view boundary, ArgumentList *out,
                     std::string *error, std::vector<std::string> *fileNames = nullptr);

// Decodes a request body by its content type. A body of another type gives
// no arguments and succeeds; an empty body always succeeds.
// fileNames, when given, gets what DecodeMultipart gives it for a multipart
// body (nothing for another type).
bool DecodeFormBody(std::string_view contentType, std::string_view body, ArgumentList *out,
                    std::string *error, std::vector<std::string> *fileNames = nullptr);

} // namespace qelhost

#endif
