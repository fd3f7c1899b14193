// The administrator password: only a salted hash is kept, and HTTP Basic
// credentials are checked against it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <fstream>

#include "server/site/admin_auth.h"
#include "tests/support/temp_folder.h"

namespace qelhost {
namespace {

namespace fs = std::filesystem;

// "admin:s3cret pass" and friends in Basic form.
const char kGoodHeader[] = "Basic YWRtaW46czNjcmV0IHBhc3M="; // admin:s3cret pass
const char kWrongPassword[] = "Basic YWRtaW46bm9wZQ==";      // admin:nope
const char kWrongUser[] = "Basic cm9vdDpzM2NyZXQgcGFzcw==";  // root:s3cret pass
const char kColonInPassword[] = "Basic YWRtaW46YTpi";        // admin:a:b

TEST(AdminAuth, HashesAreSaltedAndVerify)
{
    std::string first = HashPassword("s3cret pass");
    std::string second = HashPassword("s3cret pass");
    ASSERT_FALSE(first.empty());
    EXPECT_NE(first, second); // a fresh salt each time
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
        {&hash, "Basic YWRtaW4=", AdminCheck::Missing}, // "admin", no colon
        {&hash, kWrongPassword, AdminCheck::Wrong},
        {&hash, kWrongUser, AdminCheck::Wrong},
        {&hash, kGoodHeader, AdminCheck::Allowed},
        {&hash, "basic   YWRtaW46czNjcmV0IHBhc3M=  ", AdminCheck::Allowed},
        {&colonHash, kColonInPassword, AdminCheck::Allowed},
        // crypt would stop at the NUL and take "s3cret pass": refused.
        {&hash, "Basic YWRtaW46czNjcmV0IHBhc3MAeA==", AdminCheck::Missing}, // ...pass\0x
        {&hash, "Basic YWRtaW46czNjcmV0IHBhc3MA", AdminCheck::Missing},     // ...pass\0
        // A control byte in the user name: refused; any other byte is a user.
        {&hash, "Basic YWQBbWluOnMzY3JldCBwYXNz", AdminCheck::Missing}, // ad\x01min
        {&hash, "Basic YWRtaW5/OnMzY3JldCBwYXNz", AdminCheck::Missing}, // admin\x7F
        {&hash, "Basic YWRtaW7pOnMzY3JldCBwYXNz", AdminCheck::Wrong},   // admin\xE9
    };
    LoginGuard guard;
    for (const Case &c : cases)
        EXPECT_EQ(guard.Check(*c.hash, "admin", c.header, {}), c.expected)
            << (c.header ? c.header : "(none)");
}

TEST(AdminAuth, StoredFileHoldsOnlyTheHashAndIsPrivate)
{
    qeltest::TempFolder folder("qelhost-auth");
    fs::path file = folder.Path() / ".qel" / "admin.passwd";
    std::string error;
    PasswordFile stored(file);
    EXPECT_EQ(stored.Hash(), "");
    ASSERT_TRUE(StorePasswordHash(file, "correct horse", &error)) << error;
    std::ifstream in(file);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content.find("correct"), std::string::npos);
    EXPECT_EQ(content.find("horse"), std::string::npos);
    EXPECT_TRUE(VerifyPassword("correct horse", stored.Hash()));
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_FALSE(StorePasswordHash(file, "", &error));
    EXPECT_FALSE(StorePasswordHash(file, std::string_view("secret\0more", 11), &error));
    EXPECT_EQ(error, "the password holds a NUL byte");
    EXPECT_TRUE(VerifyPassword("correct horse", stored.Hash())); // unchanged
}

TEST(AdminAuth, AReplacedPasswordFileIsReadAgain)
{
    qeltest::TempFolder folder("qelhost-auth");
    fs::path file = folder.Path() / "admin.passwd";
    std::string error;
    PasswordFile stored(file);
    ASSERT_TRUE(StorePasswordHash(file, "first", &error)) << error;
    EXPECT_TRUE(VerifyPassword("first", stored.Hash()));
    EXPECT_TRUE(VerifyPassword("first", stored.Hash()));
    ASSERT_TRUE(StorePasswordHash(file, "second", &error)) << error;
    EXPECT_TRUE(VerifyPassword("second", stored.Hash()));
    fs::remove(file);
    EXPECT_EQ(stored.Hash(), "");
}

// A guard on a clock the test moves.
class LoginGuardTest : public ::testing::Test {
protected:
    AdminCheck Check(const char *header, std::string_view address = "10.0.0.1",
                     const std::string *hash = nullptr)
    {
        return guard_.Check(hash ? *hash : hash_, "admin", header, address);
    }
    void Fail(int times, std::string_view address = "10.0.0.1")
    {
        for (int i = 0; i < times; ++i)
            ASSERT_EQ(Check(kWrongPassword, address), AdminCheck::Wrong);
    }

    const std::string hash_ = HashPassword("s3cret pass");
    LoginGuard::Clock::time_point now_{};
    LoginGuard guard_{[this] { return now_; }};
    // The good credentials spelt in a way not used before, so never
    // remembered: whether it passes shows whether a full check may run.
    const char *Unremembered()
    {
        spellings_.push_back("Basic YWRtaW46czNjcmV0IHBhc3M=" +
                             std::string(spellings_.size() + 1, ' '));
        return spellings_.back().c_str();
    }
    std::deque<std::string> spellings_;
};

TEST_F(LoginGuardTest, RepeatedFailuresPauseOneAddressButNotRememberedLogins)
{
    using std::chrono::milliseconds;
    using std::chrono::seconds;
    EXPECT_EQ(Check(kGoodHeader), AdminCheck::Allowed); // remembered from now on
    Fail(LoginGuard::kFreeFailures - 1);
    EXPECT_EQ(Check(Unremembered()),
              AdminCheck::Allowed);  // below the limit; a success ends the streak
    Fail(LoginGuard::kFreeFailures); // paused for a second
    EXPECT_EQ(Check(Unremembered()), AdminCheck::Wrong); // refused without a check
    EXPECT_EQ(Check(kWrongPassword), AdminCheck::Wrong); // (not counted: the pause stays a second)
    EXPECT_EQ(Check(kGoodHeader), AdminCheck::Allowed);  // a remembered login passes
    EXPECT_EQ(Check(Unremembered(), "10.0.0.2"),
              AdminCheck::Allowed); // another address is not paused
    EXPECT_EQ(Check(nullptr), AdminCheck::Missing);
    // Each failure after a pause doubles the next pause, up to the longest.
    for (int pause : {1, 2, 4, 8, 16, 30, 30}) {
        now_ += seconds(pause) - milliseconds(1);
        EXPECT_EQ(Check(Unremembered()), AdminCheck::Wrong) << pause;
        now_ += milliseconds(1);
        Fail(1);
    }
    now_ += LoginGuard::kLongestPause;
    EXPECT_EQ(Check(Unremembered()), AdminCheck::Allowed);
}

TEST_F(LoginGuardTest, LoginsAreForgottenWhenTheyExpireOrThePasswordChanges)
{
    // While an address is paused only a remembered login passes, which
    // shows what is remembered.
    using std::chrono::milliseconds;
    guard_.SetLifetime(std::chrono::seconds(10));
    EXPECT_EQ(Check(kGoodHeader), AdminCheck::Allowed); // t = 0: remembered until 10
    Fail(LoginGuard::kFreeFailures);                    // paused until 1
    EXPECT_EQ(Check(kGoodHeader), AdminCheck::Allowed);
    now_ += milliseconds(9500);
    Fail(1); // paused until 11.5
    EXPECT_EQ(Check(kGoodHeader), AdminCheck::Allowed);
    now_ += milliseconds(1000);
    EXPECT_EQ(Check(kGoodHeader), AdminCheck::Wrong); // t = 10.5: forgotten
    now_ += milliseconds(1000);
    EXPECT_EQ(Check(kGoodHeader),
              AdminCheck::Allowed); // t = 11.5: checked in full, remembered again
    Fail(LoginGuard::kFreeFailures);
    // A new password empties the memory: the old login is not let through
    // without a check even when the old hash comes back.
    const std::string changed = HashPassword("another");
    EXPECT_EQ(Check(kGoodHeader, "10.0.0.1", &changed), AdminCheck::Wrong);
    EXPECT_EQ(Check(kGoodHeader), AdminCheck::Wrong);
    // With no lifetime nothing is remembered.
    now_ += milliseconds(1000);
    guard_.SetLifetime(std::chrono::seconds(0));
    EXPECT_EQ(Check(kGoodHeader), AdminCheck::Allowed);
    Fail(LoginGuard::kFreeFailures);
    EXPECT_EQ(Check(kGoodHeader), AdminCheck::Wrong);
}

} // namespace
} // namespace qelhost
