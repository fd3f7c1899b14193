// admin_auth.h: the administrator password of a site.
//
// Only a salted hash is stored (yescrypt through libcrypt, SHA-512 crypt when
// yescrypt is unavailable), in SITE/.qel/admin.passwd, readable by its owner
// alone. Admin pages check HTTP Basic credentials against it.
#ifndef QELHOST_SITE_ADMIN_AUTH_H
#define QELHOST_SITE_ADMIN_AUTH_H

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "server/site/kept_files.h"

namespace qelhost {

// A fresh salted hash of the password; "" when hashing failed.
std::string HashPassword(std::string_view password);

// True when the password matches the stored hash (compared in constant time).
bool VerifyPassword(std::string_view password, const std::string &hash);

// Stores the hash of the password in file (atomically, mode 0600).
bool StorePasswordHash(const std::filesystem::path &file, std::string_view password,
                       std::string *error);

// A site's stored password hash (each site has its own, Site::Password).
// Admin requests ask for it each time; the file is read again only when
// stat says it is another file or was written since (another device, inode,
// size, modification or change time).
class PasswordFile {
public:
    explicit PasswordFile(std::filesystem::path file) : file_(std::move(file)) {}
    // The stored hash, or "" when no password is set.
    std::string Hash();

private:
    const std::filesystem::path file_;
    std::mutex mutex_;
    bool read_ = false; // hash_ was read from the file as seen_ describes it
    FileStamp seen_;
    std::string hash_;
};

// Splits an "Authorization: Basic ..." header into user and password.
bool ParseBasicAuthorization(std::string_view header, std::string *user, std::string *password);

enum class AdminCheck {
    NoPasswordSet, // 403: nothing can be authorised
    Missing,       // 401: no or malformed credentials
    Wrong,         // 401: wrong user or password
    Allowed
};

// Remembers verified logins and slows down guessing; each site has its own
// (Site::Logins), remembering logins for its "login_cache_seconds".
//
// Verifying a password takes tens of milliseconds of CPU on purpose, so a
// login that passed is remembered for a while: the guard keeps a keyed hash
// (HMAC-SHA-256 with a random key made when the guard is) of the stored
// hash, the user name and the Authorization header, never the header
// itself, and compares it in constant time. A different stored hash (a
// changed password file) empties the memory. Wrong credentials are never
// remembered, so each pays the full check; after kFreeFailures failed
// checks in a row from one address, that address is refused without a
// check for a pause that doubles with each further failure (up to
// kLongestPause), except for logins already remembered.
class LoginGuard {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kFreeFailures = 5;
    static constexpr std::chrono::seconds kLongestPause{30};
    static constexpr size_t kRememberedLimit = 64; // logins remembered at once
    static constexpr size_t kAddressLimit = 4096;  // addresses with failures tracked at once

    explicit LoginGuard(std::function<Clock::time_point()> now = Clock::now);
    // How long a verified login is remembered; 0 verifies every request.
    void SetLifetime(std::chrono::seconds lifetime);

    // Checks the Authorization header of a request against the stored hash
    // (a request whose peer address is not given counts as coming from one
    // unknown address).

    AdminCheck Check(const std::string &storedHash, std::string_view expectedUser,
                     const char *authorizationHeader, std::string_view remoteAddress);

private:
    struct Remembered {
        unsigned char mac[32];
        Clock::time_point expires;
    };
    struct Failures {
        int count = 0;
        Clock::time_point last;
        Clock::time_point pausedUntil;
    };

    void Mac(const std::string &storedHash, std::string_view user, std::string_view header,
             unsigned char out[32]) const;
    void RecordFailure(const std::string &address, Clock::time_point now);

    std::function<Clock::time_point()> now_;
    unsigned char key_[32];
    std::mutex mutex_;
    std::chrono::seconds lifetime_{300};
    bool keyed_ = true;      // false when no random key could be had: nothing is remembered
    std::string storedHash_; // the hash the remembered logins belong to
    std::vector<Remembered> remembered_;
    std::unordered_map<std::string, Failures> failures_;
};

} // namespace qelhost

#endif
