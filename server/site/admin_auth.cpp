// admin_auth.cpp: the administrator password of a site.
#include "server/site/admin_auth.h"

#include <crypt.h>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>

#include "server/common/text_utilities.h"

namespace qelhost {

namespace fs = std::filesystem;

namespace {

// Hashes, stores and checks the administrator password, and judges the Basic credentials of admin
// requests. StorePasswordHash replaces the password file as a whole, and PasswordFile::Hash hands
// its line back, reading again only when the file's stamp changes. LoginGuard::Check takes that
// hash with the header and tries the cheap answers first, a remembered login and then a pause on
// the address, before VerifyAdministrator decodes the header and runs the full crypt. Remembered
// logins and failure streaks share one mutex, which is not held during the crypt, so slow checks
// do not block each other.
bool ConstantTimeEquals(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

// crypt_r of the password with the given setting (a salt or a stored hash).
std::string Crypt(std::string_view password, const char *setting)
{
    // crypt_data takes tens of kilobytes, so it lives on the heap and not on the thread's stack;
    // crypt_r needs it zeroed before its first use.
    auto data = std::make_unique<crypt_data>();
    std::memset(data.get(), 0, sizeof(crypt_data));
    std::string text(password);
    const char *result = crypt_r(text.c_str(), setting, data.get());
    // libcrypt reports failure as null or as a text beginning with '*', which no real hash does;
    // both become "", the one failure value the callers test for.
    std::string hash = (result && result[0] != '*') ? result : "";
    std::memset(text.data(), 0, text.size());
    return hash;
}

int DecodeBase64Char(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Gathers six bits per character and appends a byte whenever eight are there. "YTpi" is 24, 19,
// 41, 34: the second character makes 12 bits, so 'a' comes out and 4 stay; the third yields ':'
// and the fourth 'b'. On failure *out may already hold the bytes decoded so far.
bool DecodeBase64(std::string_view text, std::string *out)
{
    unsigned buffer = 0;
    int bits = 0;
    size_t i = 0;
    for (; i < text.size() && text[i] != '='; ++i) {
        int value = DecodeBase64Char(text[i]);
        if (value < 0)
            return false;
        // At most 12 bits are still wanted at any time, so older ones may shift out of the top of
        // the unsigned buffer without harm.
        buffer = (buffer << 6) | static_cast<unsigned>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            *out += static_cast<char>((buffer >> bits) & 0xFF);
        }
    }
    // After the first '=' nothing but more '=' may follow.
    for (; i < text.size(); ++i)
        if (text[i] != '=')
            return false;
    return true;
}

} // namespace

std::string HashPassword(std::string_view password)
{
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    // Either step can fail for a method this libcrypt lacks, so both failures move on to the next
    // prefix; "" comes back only when neither method works.
    for (const char *prefix : {"$y$", "$6$"}) {
        // A count of 0 asks for the method's default cost, and null random bytes make libcrypt
        // draw the salt from the system itself.
        if (crypt_gensalt_rn(prefix, 0, nullptr, 0, salt, sizeof salt) == nullptr)
            continue;
        std::string hash = Crypt(password, salt);
        if (!hash.empty())
            return hash;
    }
    return {};
}

// A stored hash starts with its own method, cost and salt, so giving it to crypt as the setting
// repeats the original computation; hashes made by either method therefore verify alike.
bool VerifyPassword(std::string_view password, const std::string &hash)
{
    if (hash.empty())
        return false;
    std::string computed = Crypt(password, hash.c_str());
    return !computed.empty() && ConstantTimeEquals(computed, hash);
}

bool StorePasswordHash(const fs::path &file, std::string_view password, std::string *error)
{
    if (password.empty()) {
        *error = "the password is empty";
        return false;
    }
    // A NUL would end the password for crypt and for every login.
    if (password.find('\0') != std::string_view::npos) {
        *error = "the password holds a NUL byte";
        return false;
    }
    std::string hash = HashPassword(password);
    if (hash.empty()) {
        *error = "the password could not be hashed";
        return false;
    }
    // The error code is not looked at here: a folder that could not be made shows up as the open
    // failing below.
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    fs::path temporary = file;
    temporary += ".tmp";
    // The mode given here counts only when the file is created; the fchmod below also narrows a
    // temporary file left over from before.
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = "cannot write " + temporary.string();
        return false;
    }
    ::fchmod(fd, 0600);
    std::string line = hash + "\n";
    bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    // The data must be on disk before the rename, or a crash could leave the final name on an
    // empty file. fsync stands first in the expression so that it runs even after a short write.
    written = ::fsync(fd) == 0 && written;
    ::close(fd);
    if (!written) {
        *error = "cannot write " + temporary.string();
        return false;
    }
    // The temporary file lies in the same folder, so the rename replaces the old file in one step
    // and a reader finds either the old hash or the new one.
    fs::rename(temporary, file, ec);
    if (ec) {
        *error = "cannot replace " + file.string() + ": " + ec.message();
        return false;
    }
    return true;
}

std::string PasswordFile::Hash()
{
    // The stamp is taken before the file is read. If the file is replaced in between, the new hash
    // is kept under the old stamp and the next call reads again; the other order could keep an old
    // hash under the new stamp.
    FileStamp now;
    if (!StampOf(file_, &now))
        return {};
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (read_ && seen_ == now)
            return hash_;
    }
    std::ifstream in(file_);
    std::string line;
    if (!in || !std::getline(in, line))
        return {};
    std::string hash(Trim(line));
    std::lock_guard<std::mutex> lock(mutex_);
    read_ = true;
    seen_ = now;
    hash_ = hash;
    return hash;
}

// Accepts the scheme in any letter case and writes *user and *password only on success: "Basic
// YTpi" gives "a" and "b".
bool ParseBasicAuthorization(std::string_view header, std::string *user, std::string *password)
{
    header = Trim(header);
    if (!StartsWithIgnoreCase(header, "Basic "))
        return false;
    std::string decoded;
    if (!DecodeBase64(Trim(header.substr(6)), &decoded))
        return false;
    // The first colon divides the two, so a password may contain colons but a user name cannot.
    size_t colon = decoded.find(':');
    // crypt stops at a NUL, so "secret\0anything" would pass for "secret";
    // a user name with a control byte is no name anyone set.
    const bool usable =
        colon != std::string::npos && decoded.find('\0', colon) == std::string::npos &&
        std::none_of(decoded.begin(), decoded.begin() + long(colon),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
    if (usable) {
        *user = decoded.substr(0, colon);
        *password = decoded.substr(colon + 1);
    }
    std::memset(decoded.data(), 0, decoded.size());
    return usable;
}

namespace {

// The password check itself: the full hash computation, every time.
AdminCheck VerifyAdministrator(const std::string &storedHash, std::string_view expectedUser,
                               const char *authorizationHeader)
{
    if (storedHash.empty())
        return AdminCheck::NoPasswordSet;
    std::string user, password;
    if (!authorizationHeader || !ParseBasicAuthorization(authorizationHeader, &user, &password))
        return AdminCheck::Missing;
    // Both comparisons are made before the results are joined, so a wrong user name costs the same
    // full crypt as a wrong password.
    bool passwordOk = VerifyPassword(password, storedHash);
    std::memset(password.data(), 0, password.size());
    bool userOk = ConstantTimeEquals(user, expectedUser);
    return passwordOk && userOk ? AdminCheck::Allowed : AdminCheck::Wrong;
}

} // namespace

LoginGuard::LoginGuard(std::function<Clock::time_point()> now) : now_(std::move(now))
{
    if (RAND_bytes(key_, sizeof key_) != 1) {
        // Without a random key nothing is remembered: every login is checked,
        // whatever lifetime the settings give later.
        keyed_ = false;
        lifetime_ = std::chrono::seconds(0);
        std::memset(key_, 0, sizeof key_);
    }
}

// A new lifetime applies to logins verified from now on; those already remembered keep their
// expiry, unless the lifetime is zero or less, which drops them at once.
void LoginGuard::SetLifetime(std::chrono::seconds lifetime)
{
    std::lock_guard<std::mutex> lock(mutex_);
    lifetime_ = keyed_ ? lifetime : std::chrono::seconds(0);
    if (lifetime_.count() <= 0)
        remembered_.clear();
}

void LoginGuard::Mac(const std::string &storedHash, std::string_view user, std::string_view header,
                     unsigned char out[32]) const
{
    // Each part with its length first, so that no two triples give one text.
    std::string text;
    // Reserved up front, because growing would leave a copy of the header in freed memory that the
    // cleansing below does not reach. The 24 is eight for each part: up to seven digits of length
    // and a colon.
    text.reserve(storedHash.size() + user.size() + header.size() + 24);
    // User "ab" with header "c" ends in "2:ab1:c", while "a" with "bc" ends in "1:a2:bc".
    for (std::string_view part : {std::string_view(storedHash), user, header}) {
        text += std::to_string(part.size());
        text += ':';
        text.append(part.data(), part.size());
    }
    unsigned int length = 32;
    HMAC(EVP_sha256(), key_, sizeof key_, reinterpret_cast<const unsigned char *>(text.data()),
         text.size(), out, &length);
    OPENSSL_cleanse(text.data(), text.size());
}

// The caller holds mutex_. An address already tracked is updated even when the table is full; room
// is made only for a new one.
void LoginGuard::RecordFailure(const std::string &address, Clock::time_point now)
{
    if (failures_.size() >= kAddressLimit && !failures_.count(address)) {
        // Forget addresses quiet for longer than the longest pause, else the oldest.
        for (auto entry = failures_.begin(); entry != failures_.end();)
            entry = now - entry->second.last > kLongestPause ? failures_.erase(entry)
                                                             : std::next(entry);
        if (failures_.size() >= kAddressLimit)
            failures_.erase(std::min_element(
                failures_.begin(), failures_.end(),
                [](const auto &a, const auto &b) { return a.second.last < b.second.last; }));
    }
    Failures &entry = failures_[address];
    if (now - entry.last > std::chrono::minutes(15))
        entry.count = 0; // an old streak is forgiven
    ++entry.count;
    entry.last = now;
    if (entry.count >= kFreeFailures) {
        // The fifth failure in a row sets a pause of 1 second, the sixth 2, the ninth 16, and the
        // tenth 32, cut to 30. Capping the doublings at 5 keeps the shift in range however long
        // the streak grows.
        int doublings = std::min(entry.count - kFreeFailures, 5);
        entry.pausedUntil = now + std::min<Clock::duration>(
                                      std::chrono::seconds(1) * (1 << doublings), kLongestPause);
    }
}

AdminCheck LoginGuard::Check(const std::string &storedHash, std::string_view expectedUser,
                             const char *authorizationHeader, std::string_view remoteAddress)
{
    if (storedHash.empty())
        return AdminCheck::NoPasswordSet;
    if (!authorizationHeader)
        return AdminCheck::Missing;
    // Read once, before the crypt, so the pause or lifetime set at the end counts from here.
    const Clock::time_point now = now_();
    const std::string address(remoteAddress);
    unsigned char mac[32];
    Mac(storedHash, expectedUser, authorizationHeader, mac);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (storedHash != storedHash_) {
            remembered_.clear();
            storedHash_ = storedHash;
        }
        bool known = false;
        // Goes through the whole list without stopping at a match, so the time taken does not tell
        // which entry matched.
        for (const Remembered &entry : remembered_)
            known |= entry.expires > now && CRYPTO_memcmp(entry.mac, mac, sizeof mac) == 0;
        if (known)
            return AdminCheck::Allowed;
        // Looked at only after the remembered logins, so guessing from a shared address does not
        // shut out a login already verified. A refusal here is not recorded as a failure and does
        // not lengthen the pause.
        auto failures = failures_.find(address);
        if (failures != failures_.end() && failures->second.pausedUntil > now)
            return AdminCheck::Wrong;
    }
    AdminCheck result = VerifyAdministrator(storedHash, expectedUser, authorizationHeader);
    std::lock_guard<std::mutex> lock(mutex_);
    // Missing, which a malformed header gives, neither adds to a streak nor ends one.
    if (result == AdminCheck::Wrong) {
        RecordFailure(address, now);
    } else if (result == AdminCheck::Allowed) {
        failures_.erase(address);
        // The lock was released during the crypt, so another request may have brought a different
        // hash meanwhile; this login was verified against the old one and must not join the new
        // list.
        if (lifetime_.count() > 0 && storedHash == storedHash_) {
            remembered_.erase(
                std::remove_if(remembered_.begin(), remembered_.end(),
                               [&](const Remembered &entry) { return entry.expires <= now; }),
                remembered_.end());
            if (remembered_.size() >= kRememberedLimit)
                remembered_.erase(std::min_element(remembered_.begin(), remembered_.end(),
                                                   [](const Remembered &a, const Remembered &b) {
                                                       return a.expires < b.expires;
                                                   }));
            Remembered entry;
            std::memcpy(entry.mac, mac, sizeof mac);
            entry.expires = now + lifetime_;
            remembered_.push_back(entry);
        }
    }
    return result;
}

} // namespace qelhost
