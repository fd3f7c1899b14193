// page_helpers.h: what several end-to-end suites read from the pages they
// get: the editor's hidden fields and the form a pressed button posts, the
// host's rendering of a module's report, a file's bytes, the example site.
#ifndef QEL_TESTS_E2E_PAGE_HELPERS_H
#define QEL_TESTS_E2E_PAGE_HELPERS_H

#include <filesystem>
#include <string>

#include "tests/e2e/support/e2e_support.h"

namespace qele2e {

// The text with &quot; &lt; &gt; &amp; decoded, as a browser reads an attribute.
std::string Decoded(std::string text);

// The hidden fields of a screen, decoded as a browser posts them back.
Fields HiddenFields(const std::string &body);

// A screen's hidden fields with a pressed button (replacing a hidden action,
// as on the confirmations) and the controls the user filled in.
Fields Pressing(const HttpResponse &screen, const std::string &button, Fields extra = {});

// What a browser sends when the button is pressed on the screen: every
// control in page order (hidden fields, text boxes with their values, text
// areas with their decoded text, checked radios and boxes; a hidden action
// left out), the changes in place of the values of their names (or added),
// then the button.
Fields Submitting(const HttpResponse &screen, const std::string &button,
                  const Fields &changes = {});

// Whether the response's body holds the text.
bool Contains(const HttpResponse &r, const std::string &text);

// The record ID the editor's record form carries ("" when none).
std::string ShownId(const HttpResponse &form);

// The host's rendering of a module's report.
std::string Rendered(const std::string &message, const std::string &hint);

// A file's whole bytes ("" when it cannot be read).
std::string ReadWhole(const std::filesystem::path &path);

// The example site of the source tree (examples/site).
std::filesystem::path ExampleSite();

} // namespace qele2e

#endif // QEL_TESTS_E2E_PAGE_HELPERS_H
