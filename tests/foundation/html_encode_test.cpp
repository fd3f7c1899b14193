// HtmlEncode: markup characters, the Latin-1 entities, and references.
#include "foundation/html_encode.h"

#include <gtest/gtest.h>

#include <string>

#include "test_heap.h"

namespace {

std::string Encode(const std::string &text)
{
    QelString out = HtmlEncode(QelString(text.data(), static_cast<uint32_t>(text.size())));
    return std::string(out.CString(), out.Length());
}

TEST(HtmlEncodeTest, Examples)
{
    const struct {
        const char *text;
        const char *expected;
    } cases[] = {
        {"a<b & \"c\"", "a&lt;b &amp; &quot;c&quot;"},
        {"x>y", "x&gt;y"},
        {"\xE9", "&eacute;"},
        {"\x96", "&#150"},
        {"it's\r\n\t", "it's\r\n\t"},
        {"", ""},
        {"\x80\x9F", "&#128&#159"},
        {"caf\xE9 cr\xE8me", "caf&eacute; cr&egrave;me"},
        // A stored reference to a character beyond Latin-1 shows that character.
        {"&#21271;&#8364; &#1114111;", "&#21271;&#8364; &#1114111;"},
        // Anything else with "&" is text: Latin-1 range, leading zero, hex,
        // surrogate, beyond Unicode, unterminated, named.
        {"&#233; &#0300; &#x4E2D; &#55296; &#1114112; &#300 &amp;",
         "&amp;#233; &amp;#0300; &amp;#x4E2D; &amp;#55296; &amp;#1114112; &amp;#300 &amp;amp;"},
        {"&#", "&amp;#"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Encode(c.text), c.expected) << c.text;
    EXPECT_EQ(Encode(std::string("a\0b", 3)), std::string("a\0b", 3));
}

std::string Shorten(const std::string &text, uint32_t longest, uint32_t kept)
{
    QelString out =
        ShortenedText(QelString(text.data(), static_cast<uint32_t>(text.size())), longest, kept);
    return std::string(out.CString(), out.Length());
}

// The bounds of the editor's result list: more than 25 bytes keep at most 22.
TEST(ShortenedTextTest, NeverCutsInsideAReference)
{
    const struct {
        const char *text;
        const char *expected;
    } cases[] = {
        {"1234567890123456789012345", "1234567890123456789012345"},
        {"12345678901234567890123456", "1234567890123456789012..."},
        // A reference ending exactly at the bound is kept.
        {"Wanda Ib&aacute;&ntilde;ez", "Wanda Ib&aacute;..."},
        {"Mar&iacute;a Ib&aacute;&ntilde;ez", "Mar&iacute;a Ib..."},
        {"xxxxxxxxxxxxxx&ntilde;zzzz", "xxxxxxxxxxxxxx&ntilde;..."},
        // One that would cross it is left out whole.
        {"Chlo&eacute; Lef&egrave;vre-Dumont", "Chlo&eacute; Lef..."},
        {"G&uuml;nther &amp; S&ouml;hne GmbH", "G&uuml;nther &amp; S..."},
        {"&ouml;&ouml;&ouml;&ouml;&ouml;", "&ouml;&ouml;&ouml;..."},
        {"xxxxxxxxxxxxxxxxxxxx&amp;&amp;", "xxxxxxxxxxxxxxxxxxxx..."},
        {"xxxxxxxxxxxxxxxxx&amp;&amp;", "xxxxxxxxxxxxxxxxx&amp;..."},
        // Stored characters beyond Latin-1, hex, and the three-digit form.
        {"&#21271;&#20140;&#24066;&#8364;&#8364;", "&#21271;&#20140;..."},
        {"xxxxxxxxxxxxxxxxxx&#x4E2D;yyyy", "xxxxxxxxxxxxxxxxxx..."},
        {"xxxxxxxxxxxxxxxxx&#150yyyyy", "xxxxxxxxxxxxxxxxx&#150..."},
        {"xxxxxxxxxxxxxxxxxx&#150yyyyy", "xxxxxxxxxxxxxxxxxx..."},
        // A browser reads every digit after "&#" as the reference's, ";" or not.
        {"xxxxxxxxxxxxxxxxxxxx&#15099", "xxxxxxxxxxxxxxxxxxxx..."},
        // An "&" that starts no reference is one byte like any other.
        {"xxxxxxxxxxxxxxxxxxxxx& yyyyy", "xxxxxxxxxxxxxxxxxxxxx&..."},
        {"xxxxxxxxxxxxxxxxxxxxx&abc yy", "xxxxxxxxxxxxxxxxxxxxx&..."},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Shorten(c.text, 25, 22), c.expected) << c.text;
}

TEST(HtmlEncodeTest, EveryByteFrom0x80)
{
    // 0x80 to 0x9F: "&#" and the value in three digits, no ';'.
    for (int b = 0x80; b <= 0x9F; ++b)
        EXPECT_EQ(Encode(std::string(1, char(b))), "&#" + std::to_string(b)) << b;

    // 0xA0 to 0xFF: the named entities in byte order.
    const char *names =
        "nbsp iexcl cent pound curren yen brvbar sect uml copy ordf laquo not shy reg macr "
        "deg plusmn sup2 sup3 acute micro para middot cedil sup1 ordm raquo frac14 frac12 frac34 "
        "iquest Agrave Aacute Acirc Atilde Auml Aring AElig Ccedil Egrave Eacute Ecirc Euml "
        "Igrave Iacute Icirc Iuml ETH Ntilde Ograve Oacute Ocirc Otilde Ouml times Oslash Ugrave "
        "Uacute Ucirc Uuml Yacute THORN szlig agrave aacute acirc atilde auml aring aelig ccedil "
        "egrave eacute ecirc euml igrave iacute icirc iuml eth ntilde ograve oacute ocirc otilde "
        "ouml divide oslash ugrave uacute ucirc uuml yacute thorn yuml";
    std::string all(names);
    size_t from = 0;
    for (int b = 0xA0; b <= 0xFF; ++b) {
        size_t to = all.find(' ', from);
        std::string name =
            all.substr(from, to == std::string::npos ? std::string::npos : to - from);
        EXPECT_EQ(Encode(std::string(1, char(b))), "&" + name + ";") << b;
        from = to + 1;
    }

    // Every byte below 0x80 but the four markup characters is copied.
    for (int b = 0; b < 0x80; ++b) {
        if (b == '"' || b == '&' || b == '<' || b == '>')
            continue;
        EXPECT_EQ(Encode(std::string(1, char(b))), std::string(1, char(b))) << b;
    }
}

TEST(HtmlEncodeTest, EveryFailedAllocationIsHarmless)
{
    TestHeap heap;
    {
        const std::string longText = std::string(200, 'x') + "<\xE9>" + std::string(100, '&');
        const QelString text(longText.c_str());
        const int failures = heap.FailEachAllocation([&] { HtmlEncode(text); }, [](bool) {});
        EXPECT_GT(failures, 1);
    }
    EXPECT_EQ(heap.LiveBlocks(), 0);
}

} // namespace
