// preferences.cpp: the site's preference region, stored in SITE/.qel/.
#include "server/site/preferences.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "server/common/file_access.h"
#include "server/common/form_decoding.h"
#include "server/common/text_utilities.h"

namespace qelhost {

namespace fs = std::filesystem;

namespace {

// Keeps a sorted map of names to values in memory and mirrors it to one text file. Load fills the
// map from lines of percent-escaped "name=value", and Get answers from memory alone. Set and
// Remove change the map and then have SaveLocked write the whole file anew, escaping blanks,
// control bytes, non-ASCII bytes, "%" and "=". One mutex guards both the map and the file, and the
// public methods take it themselves.
std::string Escape(const std::string &text)
{
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x21 || c > 0x7E || c == '%' || c == '=') {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

} // namespace

// Folds both bytes to lower case and compares them unsigned, so "Tag" and "TAG" order neither way
// and share one map entry. When one name is the start of the other, the shorter sorts first.
bool PreferenceStore::NameLess::operator()(const std::string &a, const std::string &b) const
{
    const size_t common = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < common; ++i) {
        const unsigned char x = static_cast<unsigned char>(ToLowerAscii(a[i]));
        const unsigned char y = static_cast<unsigned char>(ToLowerAscii(b[i]));
        if (x != y)
            return x < y;
    }
    return a.size() < b.size();
}

PreferenceStore::PreferenceStore(fs::path file) : file_(std::move(file)) {}

bool PreferenceStore::Load(std::string *error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    values_.clear();
    std::ifstream in(file_, std::ios::binary);
    if (!in) {
        // Saved first, because the exists() call below may overwrite errno. A missing file is a
        // fresh region and counts as success.
        const int why = errno;
        return !fs::exists(file_) || (*error = DescribeReadFailure(file_, why), false);
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (line.empty() || line[0] == '#')
            continue;
        // The first "=" is the separator, since Escape writes one inside a name as %3D.
        size_t eq = line.find('=');
        std::string name, value, why;
        if (eq == std::string::npos || !PercentDecode(line.substr(0, eq), false, &name, &why) ||
            !PercentDecode(line.substr(eq + 1), false, &value, &why)) {
            *error = file_.string() + " line " + std::to_string(number) + " is malformed";
            return false;
        }
        values_[name] = value;
    }
    return true;
}

std::optional<std::string> PreferenceStore::Get(const std::string &name) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = values_.find(name);
    if (found == values_.end())
        return std::nullopt;
    return found->second;
}

bool PreferenceStore::Set(const std::string &name, const std::string &value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    values_[name] = value;
    return SaveLocked();
}

bool PreferenceStore::Remove(const std::string &name)
{
    std::lock_guard<std::mutex> lock(mutex_);
    values_.erase(name);
    return SaveLocked();
}

// The caller must hold mutex_, which is not recursive. The map has already changed by now, so
// false means that memory is ahead of the file.
bool PreferenceStore::SaveLocked()
{
    std::error_code ec;
    fs::create_directories(file_.parent_path(), ec);
    fs::path temporary = file_;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        out << "# qelhost preferences: name=value, bytes outside printable ASCII as %XX\n";
        for (const auto &[name, value] : values_)
            out << Escape(name) << '=' << Escape(value) << '\n';
        // Flushing before the check brings out a failed write while the old file is still in
        // place.
        out.flush();
        if (!out)
            return false;
    }
    fs::rename(temporary, file_, ec);
    return !ec;
}

} // namespace qelhost
