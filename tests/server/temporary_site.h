// temporary_site.h: a site in a temporary folder, opened in the test's own
// process with the host's test module (echo_module.cpp, or the DLL named by
// QEL_TEST_ECHO_MODULE), for tests that drive a Site without HTTP.
//
//   qelhost::TemporarySite site("language = fr\n");  // the text of its qelhost.conf
//   ProcessPage(site.site(), "<testEcho tag>", context);
#ifndef QEL_TESTS_SERVER_TEMPORARY_SITE_H
#define QEL_TESTS_SERVER_TEMPORARY_SITE_H

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>

#include "server/boundary/host_services.h"
#include "server/site/settings.h"
#include "server/site/site.h"
#include "tests/support/temp_folder.h"

namespace qelhost {

class TemporarySite {
public:
    // settings: the site's qelhost.conf ("": none, the defaults). Throws
    // when the site cannot be opened.
    explicit TemporarySite(const std::string &settings = "")
    {
        namespace fs = std::filesystem;
        root_ = temp_.Path();
        fs::create_directories(root_ / ".qel");
        if (!settings.empty())
            std::ofstream(root_ / ".qel" / "qelhost.conf") << settings;
        std::string error;
        if (!LoadSiteSettings(root_, &settings_, &error))
            throw std::runtime_error(error);
        const char *echo = std::getenv("QEL_TEST_ECHO_MODULE");
        site_ = OpenSite(settings_, echo && *echo ? fs::path(echo) : fs::path(QEL_ECHO_MODULE_PATH),
                         &error);
        if (!site_)
            throw std::runtime_error(error);
    }
    ~TemporarySite() { site_.reset(); } // the module stops before the folder goes
    TemporarySite(const TemporarySite &) = delete;
    TemporarySite &operator=(const TemporarySite &) = delete;

    Site &site() { return *site_; }
    const std::filesystem::path &root() const { return root_; }
    std::string ErrorLog() const
    {
        std::ifstream in(root_ / ".qel" / "logs" / "error.log");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    qeltest::TempFolder temp_{"qelhost-site"};
    std::filesystem::path root_;
    SiteSettings settings_;
    std::unique_ptr<Site> site_;
};

} // namespace qelhost

#endif
