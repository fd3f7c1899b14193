// error_report.h: how the host shows a tag's error report and its own notices.
//
// A report's message and hint are HTML fragments written by the module; the
// host keeps their text, character references and the elements p, br,
// strong, em, b and i (without attributes), and escapes all other markup, so
// that a report can never inject script or break the page around it.
#ifndef QELHOST_PAGES_ERROR_REPORT_H
#define QELHOST_PAGES_ERROR_REPORT_H

#include <string>
#include <string_view>

namespace qelhost {

// The fragment with every disallowed tag, stray "<", ">" and bare "&"
// escaped; allowed elements are written in lower case without attributes,
// closing tags without an opening one are escaped, and elements left open
// are closed at the end.
std::string SanitizeFragment(std::string_view fragment);

// <div class="qel-error" role="alert"> holding the sanitised message and hint.
std::string RenderErrorReport(std::string_view message, std::string_view hint);

// The host's own notice: text is plain text, HTML-encoded here.
std::string RenderHostNotice(std::string_view text);

} // namespace qelhost

#endif
