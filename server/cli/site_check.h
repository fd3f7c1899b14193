// site_check.h: qelhost check, the page checker for authors.
//
// Reads the pages of a site (every .html and .htm outside dot-folders, or
// the pages named) without running any tag and reports, by file and line:
// tag, parameter, mode and placeholder names that no tag knows; a database
// or field name that names nothing (the site's databases, its seed
// databases and what the checked pages create count as existing); an order
// or key field that is not indexed; a page variable spliced into a
// searchString; a modify tag that writes, or an editor, outside the
// protected paths; a page that writes on a GET because the writes_on_get
// setting covers it; an updateRecord or deleteRecord without a key, which
// works on every record; a record mode's postArgumentName that a form
// posting to the page does not send; a parameter value the tag cannot read
// as written (a number that is none, a word other than its two); a mode
// filled in from a variable; and module tags that are not closed.
#ifndef QELHOST_CLI_SITE_CHECK_H
#define QELHOST_CLI_SITE_CHECK_H

#include <filesystem>
#include <string>
#include <vector>

#include "server/site/settings.h"

namespace qelhost {

struct CheckFinding {
    std::string file; // relative to the site folder, with "/"
    size_t line = 0;
    std::string message;
};

// Checks the pages (all of the site when pages is empty). False with *error
// when the site's databases cannot be read or a page is outside the site.
bool CheckSite(const SiteSettings &settings, const std::vector<std::filesystem::path> &pages,
               std::vector<CheckFinding> *findings, size_t *pageCount, std::string *error);

// qelhost check SITE [PAGE...]: prints one "file:line: message" a finding on
// standard output and a summary on standard error. Returns 0 when nothing
// was found, 1 when something was, 2 on a usage or site error.
int CheckCommand(const std::vector<std::string> &args);

} // namespace qelhost

#endif
