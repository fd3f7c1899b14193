// admin_auth.h: the administrator password of a site.
//
// Only a salted hash is stored (yescrypt through libcrypt, SHA-512 crypt when
// yescrypt is unavailable), in SITE/.qel/admin.passwd, readable by its owner
// alone. Admin pages check HTTP Basic credentials against it.
#ifndef QELHOST_ADMIN_AUTH_H
#define QELHOST_ADMIN_AUTH_H

#include <filesystem>
#include <string>
#include <string_view>

namespace qelhost {

// A fresh salted hash of the password; "" when hashing failed.
std::string HashPassword(std::string_view password);

// True when the password matches the stored hash (compared in constant time).
bool VerifyPassword(std::string_view password, const std::string &hash);

// Stores the hash of the password in file (atomically, mode 0600).
bool StorePasswordHash(const std::filesystem::path &file, std::string_view password, std::string *error);

// The stored hash, or "" when no password is set.
std::string LoadPasswordHash(const std::filesystem::path &file);

// Splits an "Authorization: Basic ..." header into user and password.
bool ParseBasicAuthorization(std::string_view header, std::string *user, std::string *password);

enum class AdminCheck {
    NoPasswordSet,  // 403: nothing can be authorised
    Missing,        // 401: no or malformed credentials
    Wrong,          // 401: wrong user or password
    Allowed
};

// Checks the Authorization header of a request against the stored hash.
AdminCheck CheckAdministrator(const std::string &storedHash, std::string_view expectedUser,
                              const char *authorizationHeader);

}  // namespace qelhost

#endif
