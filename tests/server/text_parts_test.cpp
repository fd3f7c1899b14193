// The host's text helpers on their own: character references in attribute
// values, case folding, trimming, HTML encoding, four-character codes, log
// lines and the redaction of secrets.
#include <gtest/gtest.h>

#include <string>

#include "qel/qel.h"
#include "server/common/html_entities.h"
#include "server/common/text_utilities.h"

namespace qeltest {
namespace {

TEST(HtmlEntities, DecodesToLatin1AndKeepsWhatItCannot)
{
    // Results are Latin-1 bytes, so a reference above 255 has no place in them and stays as
    // written: 233 becomes \xE9, 8364 does not fit. A malformed reference is kept too, so "&#12a;"
    // does not turn into character 12.
    const std::pair<std::string, std::string> cases[] = {
        {"a &amp; b", "a & b"},
        {"&lt;&gt;&quot;&apos;", "<>\"'"},
        {"&#65;&#x42;&#X43;", "ABC"},
        {"&eacute;&nbsp;&yuml;", "\xE9\xA0\xFF"},
        {"&#255;&#233;", "\xFF\xE9"},
        {"&#8364; stays", "&#8364; stays"}, // outside Latin-1: as written
        {"&nosuch; stays", "&nosuch; stays"},
        {"&amp no semicolon", "&amp no semicolon"},
        {"& alone", "& alone"},
        {"&#; &#x; &#12a;", "&#; &#x; &#12a;"},
        {"&amp;amp;", "&amp;"}, // decoded once
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(expected, qelhost::DecodeCharacterReferences(text)) << text;

    // The length includes the ampersand and the semicolon. Zero means that no complete reference
    // starts at the first byte, even if one follows later.
    EXPECT_EQ(5u, qelhost::CharacterReferenceLength("&amp;rest"));
    EXPECT_EQ(6u, qelhost::CharacterReferenceLength("&#123;"));
    EXPECT_EQ(6u, qelhost::CharacterReferenceLength("&#x1F;"));
    EXPECT_EQ(0u, qelhost::CharacterReferenceLength("&amp"));
    EXPECT_EQ(0u, qelhost::CharacterReferenceLength("x&amp;"));
}

TEST(TextUtilities, CaseFoldingTrimmingAndEncoding)
{
    EXPECT_EQ("abc\xC0", qelhost::ToLowerAscii("AbC\xC0")); // ASCII letters only
    EXPECT_TRUE(qelhost::EqualsIgnoreCase("Name", "nAME"));
    // These bytes are the capital and small form of one Latin-1 letter, yet they differ here,
    // since folding stops at ASCII.
    EXPECT_FALSE(qelhost::EqualsIgnoreCase("\xC0", "\xE0"));
    EXPECT_FALSE(qelhost::EqualsIgnoreCase("abc", "abcd"));
    EXPECT_TRUE(qelhost::StartsWithIgnoreCase("Content-Type", "content-"));
    // A text shorter than the prefix is simply no match.
    EXPECT_FALSE(qelhost::StartsWithIgnoreCase("Con", "content"));
    EXPECT_EQ("a b", qelhost::Trim(" \t\r\na b\n\r\t "));
    EXPECT_EQ("", qelhost::Trim(" \t "));
    EXPECT_EQ("&amp;&lt;&gt;&quot;&#39;x\xE9", qelhost::HtmlEncode("&<>\"'x\xE9"));
}

TEST(TextUtilities, HostNameOfAHostHeader)
{
    // The colons inside an IPv6 address do not start a port, so the name runs to the closing
    // bracket, which it keeps.
    const std::pair<const char *, const char *> cases[] = {
        {"example.org:8080", "example.org"},
        {"example.org", "example.org"},
        {"[::1]:8443", "[::1]"},
        {"[::1]", "[::1]"},
        {"127.0.0.1:80", "127.0.0.1"},
        {"", ""},
    };
    for (const auto &[header, name] : cases)
        EXPECT_EQ(qelhost::HostNameOf(header), name) << header;
}

TEST(TextUtilities, CodesAndLogLines)
{
    EXPECT_EQ("'MNtF'", qelhost::FourCcText(QEL_FOURCC('M', 'N', 't', 'F')));
    // The bytes are 4D 4E 01 46; 01 is not printable, so the whole code is shown as a number.
    EXPECT_EQ("0x4D4E0146", qelhost::FourCcText(0x4D4E0146));
    // Line breaks and control bytes are escaped so that a value cannot start a new log line; the
    // Latin-1 byte passes unchanged.
    EXPECT_EQ("a\\nb\\r\\x01\\x7F\xE9", qelhost::OneLine("a\nb\r\x01\x7F\xE9"));
    const std::string now = qelhost::IsoTimeNow();
    // The clock moves, so only the shape is checked: a date of 10, "T", a time of 8, ".", three
    // digits and "Z" make 24.
    ASSERT_EQ(24u, now.size()) << now;
    EXPECT_EQ('T', now[10]);
    EXPECT_EQ('.', now[19]);
    EXPECT_EQ('Z', now[23]);
}

TEST(TextUtilities, SecretsAreRedacted)
{
    // The name may contain the telling word anywhere and in any letter case, as dbPassword does;
    // "pass" alone is not enough.
    for (const char *name : {"password", "dbPassword", "PASSWD", "userPwd"})
        EXPECT_TRUE(qelhost::IsSecretName(name)) << name;
    for (const char *name : {"user", "pass", "word"})
        EXPECT_FALSE(qelhost::IsSecretName(name)) << name;

    // Both occurrences go, and the mask has eight stars for a secret of six bytes, so it does not
    // show the length.
    std::string text = "login s3cret, again s3cret";
    qelhost::RedactSecret(&text, "s3cret");
    EXPECT_EQ("login ********, again ********", text);
    std::string shortSecret = "ab and ab";
    qelhost::RedactSecret(&shortSecret, "ab"); // under 3 bytes: left alone
    EXPECT_EQ("ab and ab", shortSecret);

    EXPECT_EQ("user=me&password=********&x=1",
              qelhost::RedactQuery("user=me&password=hunter2&x=1"));
}

} // namespace
} // namespace qeltest
