// The body scanner: a state table read one byte at a time.
//
// Each byte is first sorted into a class (the few bytes the table tells
// apart), then the table gives the next state or says where the current
// piece ends: after the byte just read, or (text meeting "<") before it.
#include "tags/searchdb/body_pieces.h"

namespace {

enum ScanState : uint8_t {
    Fresh,      // a new piece, nothing read yet
    Text,       // a text piece
    Open,       // just after "<"
    Prefix1,    // "<q"
    Prefix2,    // "<qe"
    Prefix3,    // "<qel"
    Close1,     // "</"
    Close2,     // "</q"
    Close3,     // "</qe"
    Close4,     // "</qel"
    Name,       // in a tag name
    Attributes, // after the name, between attributes
    Equals,     // just after "=" among the attributes
    Quoted,     // in a value quoted right after "="
    StateCount
};

enum ByteClass : uint8_t {
    LessThan,    // <
    GreaterThan, // >
    Slash,       // /
    EqualsSign,  // =
    Quote,       // "
    White,       // blank, tab, carriage return, line feed
    LetterQ,     // q or Q
    LetterE,     // e or E
    LetterL,     // l or L
    OtherAlnum,  // any other ASCII letter or digit
    Other,       // anything else
    ClassCount
};

// Table entries: a next state, or one of these markers combined with one.
constexpr uint8_t EndsAfter = 0x40;    // the piece ends after this byte; next: Fresh
constexpr uint8_t SplitsBefore = 0x80; // the piece ends before it; it starts the next
constexpr uint8_t StateBits = 0x3F;

// Columns: <  >  /  =  "  white  q  e  l  alnum  other
const uint8_t kTransitions[StateCount][ClassCount] = {
    /* Fresh      */ {Open, Text, Text, Text, Text, Text, Text, Text, Text, Text, Text},
    /* Text       */ {SplitsBefore | Open, Text, Text, Text, Text, Text, Text, Text, Text, Text, Text},
    /* Open       */ {Text, Text, Close1, Text, Text, Text, Prefix1, Name, Name, Name, Text},
    /* Prefix1    */ {Name, Name, Name, Name, Name, Name, Name, Prefix2, Name, Name, Name},
    /* Prefix2    */ {Name, Name, Name, Name, Name, Name, Name, Name, Prefix3, Name, Name},
    /* Prefix3    */ {Name, EndsAfter, Name, Name, Name, Name, Name, Name, Name, Name, Name},
    /* Close1     */ {Name, Name, Name, Name, Name, Name, Close2, Name, Name, Name, Name},
    /* Close2     */ {Name, Name, Name, Name, Name, Name, Name, Close3, Name, Name, Name},
    /* Close3     */ {Name, Name, Name, Name, Name, Name, Name, Name, Close4, Name, Name},
    /* Close4     */ {Name, EndsAfter, Name, Name, Name, Name, Name, Name, Name, Name, Name},
    /* Name       */ {Name, EndsAfter, Name, Name, Name, Attributes, Name, Name, Name, Name, Name},
    /* Attributes */ {Attributes, EndsAfter, Attributes, Equals, Attributes, Attributes, Attributes,
                      Attributes, Attributes, Attributes, Attributes},
    /* Equals     */ {Attributes, Attributes, Attributes, Attributes, Quoted, Attributes, Attributes,
                      Attributes, Attributes, Attributes, Attributes},
    /* Quoted     */ {Quoted, Quoted, Quoted, Quoted, Attributes, Quoted, Quoted, Quoted, Quoted,
                      Quoted, Quoted},
};

ByteClass ClassOf(unsigned char c)
{
    switch (c) {
    case '<': return LessThan;
    case '>': return GreaterThan;
    case '/': return Slash;
    case '=': return EqualsSign;
    case '"': return Quote;
    case ' ': case '\t': case '\r': case '\n': return White;
    case 'q': case 'Q': return LetterQ;
    case 'e': case 'E': return LetterE;
    case 'l': case 'L': return LetterL;
    default: break;
    }
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return OtherAlnum;
    return Other;
}

} // namespace

SearchBodyPieces::SearchBodyPieces(const QelString &body, const QelString &marker) : body_(body)
{
    const uint32_t length = body_.Length();
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(body_.CString());
    uint8_t state = Fresh;
    for (uint32_t i = 0; i < length; ++i) {
        const uint8_t next = kTransitions[state][ClassOf(bytes[i])];
        if (next & SplitsBefore) {
            ends_.Insert(i);
            state = next & StateBits;
        } else if (next & EndsAfter) {
            ends_.Insert(i + 1);
            state = Fresh;
        } else {
            state = next;
        }
    }
    if (state != Fresh)
        ends_.Insert(length);

    for (uint32_t i = 0; i < ends_.Count(); ++i) {
        const bool found =
            body_.Find(marker, Start(i), Length(i), QelString::IgnoreCase) != QelString::NotFound;
        markers_.Insert(found ? 1 : 0);
    }
}
