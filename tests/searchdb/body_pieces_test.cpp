// The body scanner: how a body is cut into text and markup pieces, and which
// pieces carry the placeholder marker.
#include "tags/searchdb/body_pieces.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> PiecesOf(const std::string &body)
{
    SearchBodyPieces pieces(QelString(body.data(), static_cast<uint32_t>(body.size())),
                            QelString("&qelDBField"));
    std::vector<std::string> out;
    for (uint32_t i = 0; i < pieces.Count(); ++i) {
        QelString piece = pieces.Piece(i);
        out.emplace_back(piece.CString(), piece.Length());
    }
    return out;
}

struct ScanCase {
    const char *body;
    std::vector<std::string> pieces;
};

TEST(SearchBodyPieces, CutsMarkupFromTextByTheStateTable)
{
    const ScanCase cases[] = {
        {"", {}},
        {"plain text", {"plain text"}},
        {"<li>&qelDBField(Name);</li>", {"<li>", "&qelDBField(Name);", "</li>"}},
        {"a < b", {"a ", "< b"}},
        {"<>x", {"<>x"}},
        {"< p>", {"< p>"}},
        {"<a href=\"x>y\">go</a>", {"<a href=\"x>y\">", "go", "</a>"}},
        {"<a title='x>y'>", {"<a title='x>", "y'>"}},
        {"<a href= \"x>y\">", {"<a href= \"x>", "y\">"}},
        {"<a x=>b>", {"<a x=>b>"}},
        {"<br/>text", {"<br/>", "text"}},
        {"<qel>x</qel>y", {"<qel>", "x", "</qel>", "y"}},
        {"<QEL>x</QeL>", {"<QEL>", "x", "</QeL>"}},
        {"<q>x</q>y", {"<q>x</q>", "y"}},
        {"<p><b>", {"<p>", "<b>"}},
        {"<p", {"<p"}},
        {"<a href=\"open", {"<a href=\"open"}},
        {"x<<b>y", {"x", "<<b>y"}},
        {"t\r\n<td\tclass=c>v", {"t\r\n", "<td\tclass=c>", "v"}},
    };
    for (const ScanCase &c : cases)
        EXPECT_EQ(PiecesOf(c.body), c.pieces) << "body: " << c.body;
}

TEST(SearchBodyPieces, RecordsWhichPiecesHoldTheMarkerInAnyCase)
{
    const std::string body = "<a href=\"?id=&QELDBFIELD(id);\">x</a>&qeldbfield(n);<br>";
    SearchBodyPieces pieces(QelString(body.c_str()), QelString("&qelDBField"));
    ASSERT_EQ(pieces.Count(), 5u);
    const bool expected[] = {true, false, false, true, false};
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(pieces.HasMarker(i), expected[i]) << "piece " << i;
    EXPECT_EQ(pieces.Start(3), 36u);
    EXPECT_EQ(pieces.Length(3), 15u);
}

TEST(SearchBodyPieces, ABinaryBodyComesBackWhole)
{
    std::string body;
    for (int i = 0; i < 256; ++i)
        body.push_back(static_cast<char>(i));
    body += body;
    SearchBodyPieces pieces(QelString(body.data(), static_cast<uint32_t>(body.size())),
                            QelString("&qelDBField"));
    std::string joined;
    for (uint32_t i = 0; i < pieces.Count(); ++i) {
        QelString piece = pieces.Piece(i);
        EXPECT_GT(piece.Length(), 0u);
        joined.append(piece.CString(), piece.Length());
    }
    EXPECT_EQ(joined, body);
}

} // namespace
