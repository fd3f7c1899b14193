// preferences.h: the site's preference region, stored in SITE/.qel/.
//
// One region per site: a map of names to values, read at start and written
// back after every change (to a temporary file, then renamed, so a crash
// never leaves half a file). Names and values are bytes; the file escapes
// what would break its "name=value" lines. Names are compared without
// regard to ASCII letter case: the module reads a tag's switch under the
// tag's name as the page writes it, so "QELSEARCHDATABASE" must find the
// "qelSearchDatabase" switch that the preference form stored. Safe for
// several threads.
#ifndef QELHOST_SITE_PREFERENCES_H
#define QELHOST_SITE_PREFERENCES_H

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace qelhost {

class PreferenceStore {
public:
    explicit PreferenceStore(std::filesystem::path file);

    // Reads the file when present; false with *error when it is unreadable.
    bool Load(std::string *error);

    std::optional<std::string> Get(const std::string &name) const;
    bool Set(const std::string &name, const std::string &value);
    bool Remove(const std::string &name);

private:
    struct NameLess {
        bool operator()(const std::string &a, const std::string &b) const;
    };

    bool SaveLocked();

    std::filesystem::path file_;
    mutable std::mutex mutex_;
    std::map<std::string, std::string, NameLess> values_;
};

} // namespace qelhost

#endif
