// The administrator password: only a salted hash is kept, and HTTP Basic
// credentials are checked against it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "server/admin_auth.h"

namespace qelhost {
namespace {

namespace fs = std::filesystem;

// "admin:s3cret pass" and friends in Basic form.
const char kGoodHeader[] = "Basic YWRtaW46czNjcmV0IHBhc3M=";       // admin:s3cret pass
const char kWrongPassword[] = "Basic YWRtaW46bm9wZQ==";            // admin:nope
const char kWrongUser[] = "Basic cm9vdDpzM2NyZXQgcGFzcw==";        // root:s3cret pass
const char kColonInPassword[] = "Basic YWRtaW46YTpi";              // admin:a:b

TEST(AdminAuth, HashesAreSaltedAndVerify)
{
    std::string first = HashPassword("s3cret pass");
    std::string second = HashPassword("s3cret pass");
    ASSERT_FALSE(first.empty());
    EXPECT_NE(first, second);  // a fresh salt each time
    EXPECT_EQ(first.find("s3cret"), std::string::npos);
    EXPECT_TRUE(first.rfind("$y$", 0) == 0 || first.rfind("$6$", 0) == 0) << first;
    EXPECT_TRUE(VerifyPassword("s3cret pass", first));
    EXPECT_TRUE(VerifyPassword("s3cret pass", second));
    EXPECT_FALSE(VerifyPassword("s3cret pasS", first));
    EXPECT_FALSE(VerifyPassword("", first));
    EXPECT_FALSE(VerifyPassword("s3cret pass", ""));
    EXPECT_FALSE(VerifyPassword("s3cret pass", "garbage"));
}

TEST(AdminAuth, CredentialsAgainstTheStoredHash)
{
    const std::string hash = HashPassword("s3cret pass");
    const std::string colonHash = HashPassword("a:b");
    struct Case {
        const std::string *hash;
        const char *header;
        AdminCheck expected;
    };
    const std::string none;
    const Case cases[] = {
        {&none, kGoodHeader, AdminCheck::NoPasswordSet},
        {&hash, nullptr, AdminCheck::Missing},
        {&hash, "", AdminCheck::Missing},
        {&hash, "Bearer abc", AdminCheck::Missing},
        {&hash, "Basic !!!!", AdminCheck::Missing},
        {&hash, "Basic YWRtaW4=", AdminCheck::Missing},  // "admin", no colon
        {&hash, kWrongPassword, AdminCheck::Wrong},
        {&hash, kWrongUser, AdminCheck::Wrong},
        {&hash, kGoodHeader, AdminCheck::Allowed},
        {&hash, "basic   YWRtaW46czNjcmV0IHBhc3M=  ", AdminCheck::Allowed},
        {&colonHash, kColonInPassword, AdminCheck::Allowed},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CheckAdministrator(*c.hash, "admin", c.header), c.expected) << (c.header ? c.header : "(none)");
}

TEST(AdminAuth, StoredFileHoldsOnlyTheHashAndIsPrivate)
{
    std::string pattern = (fs::temp_directory_path() / "qelhost-auth-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    fs::path file = fs::path(pattern) / ".qel" / "admin.passwd";
    std::string error;
    EXPECT_EQ(LoadPasswordHash(file), "");
    ASSERT_TRUE(StorePasswordHash(file, "correct horse", &error)) << error;
    std::ifstream in(file);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content.find("correct"), std::string::npos);
    EXPECT_EQ(content.find("horse"), std::string::npos);
    EXPECT_TRUE(VerifyPassword("correct horse", LoadPasswordHash(file)));
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_FALSE(StorePasswordHash(file, "", &error));
    EXPECT_TRUE(VerifyPassword("correct horse", LoadPasswordHash(file)));  // unchanged
    fs::remove_all(pattern);
}

}  // namespace
}  // namespace qelhost
