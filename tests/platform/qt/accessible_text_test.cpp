// A text by character, word, sentence, line and paragraph as a screen reader asks it
// (before, at and after an offset): the pieces AT-SPI clients expect, at every
// offset of the text and just outside it, and no request that does not answer.
#include <gtest/gtest.h>

#include <QString>
#include <vector>

#include "platform/qt/accessible_text.h"

namespace zud::accessible_text {
namespace {

using B = QAccessible::TextBoundaryType;

// The sweep over all offsets runs once for each of these, so a boundary left out here is checked
// only by its rows in the table below. NoBoundary belongs in the list: it treats the whole text as
// one piece.
const std::vector<B> kBoundaries = {QAccessible::CharBoundary,     QAccessible::WordBoundary,
                                    QAccessible::SentenceBoundary, QAccessible::ParagraphBoundary,
                                    QAccessible::LineBoundary,     QAccessible::NoBoundary};

// One request and the exact answer it must get. Offsets count the UTF-16 units of a QString, not
// the bytes of the literal: "Jan poszedł. " ends at 13, although "ł" takes two bytes in the
// source.
struct Case {
    const char* text;
    B boundary;
    Around where;
    // From 0 to the length, both included; -1 stands for the end of the text, so for "Anna Maria"
    // it answers as 10 does. Anything below -1 or past the length is out of range.
    int offset;
    const char* piece;
    // The piece runs from start up to but not including end. Equal bounds mean an empty piece at a
    // real place, as 0, 0 where nothing comes before; -1, -1 means that the offset was out of
    // range.
    int start;
    int end;
};

// The answers a client reads: the word with the spaces after it, the last word (and
// line) at the end of the text, no character there.
const Case kCases[] = {
    {"Anna Maria", QAccessible::WordBoundary, Around::At, 0, "Anna ", 0, 5},
    {"Anna Maria", QAccessible::WordBoundary, Around::At, 4, "Anna ", 0, 5},
    {"Anna Maria", QAccessible::WordBoundary, Around::At, 5, "Maria", 5, 10},
    {"Anna Maria", QAccessible::WordBoundary, Around::At, 10, "Maria", 5, 10},
    {"Anna Maria", QAccessible::WordBoundary, Around::At, -1, "Maria", 5, 10},
    {"Anna Maria", QAccessible::WordBoundary, Around::At, 11, "", -1, -1},
    {"Anna Maria", QAccessible::WordBoundary, Around::Before, 5, "Anna ", 0, 5},
    {"Anna Maria", QAccessible::WordBoundary, Around::Before, 10, "Anna ", 0, 5},
    {"Anna Maria", QAccessible::WordBoundary, Around::Before, 3, "", 0, 0},
    {"Anna Maria", QAccessible::WordBoundary, Around::After, 2, "Maria", 5, 10},
    {"Anna Maria", QAccessible::WordBoundary, Around::After, 10, "", 10, 10},
    {"Anna", QAccessible::WordBoundary, Around::At, 4, "Anna", 0, 4},
    {"Jan", QAccessible::WordBoundary, Around::At, 3, "Jan", 0, 3},
    {"Kowalski-Nowak", QAccessible::WordBoundary, Around::At, 3, "Kowalski-", 0, 9},
    {"Kowalski-Nowak", QAccessible::WordBoundary, Around::At, 9, "Nowak", 9, 14},
    {"  Jan", QAccessible::WordBoundary, Around::At, 0, "  ", 0, 2},
    {"Anna Maria", QAccessible::CharBoundary, Around::At, 0, "A", 0, 1},
    {"Anna Maria", QAccessible::CharBoundary, Around::At, 10, "", 10, 10},
    {"Anna Maria", QAccessible::CharBoundary, Around::Before, 10, "a", 9, 10},
    {"Anna Maria", QAccessible::CharBoundary, Around::Before, 0, "", 0, 0},
    {"Anna Maria", QAccessible::CharBoundary, Around::After, 0, "n", 1, 2},
    {"Anna Maria", QAccessible::CharBoundary, Around::After, 9, "", 10, 10},
    {"09", QAccessible::CharBoundary, Around::At, 1, "9", 1, 2},
    {"Ze\u0336n", QAccessible::CharBoundary, Around::At, 1, "e\u0336", 1, 3},
    {"Anna Maria", QAccessible::LineBoundary, Around::At, 10, "Anna Maria", 0, 10},
    {"Anna Maria", QAccessible::LineBoundary, Around::Before, 4, "", 0, 0},
    {"Anna Maria", QAccessible::LineBoundary, Around::After, 4, "", 10, 10},
    {"Pierwsza linia\nDruga", QAccessible::LineBoundary, Around::At, 3, "Pierwsza linia\n", 0, 15},
    {"Pierwsza linia\nDruga", QAccessible::LineBoundary, Around::At, 15, "Druga", 15, 20},
    {"Pierwsza linia\nDruga", QAccessible::LineBoundary, Around::At, 20, "Druga", 15, 20},
    {"Pierwsza linia\nDruga", QAccessible::LineBoundary, Around::Before, 17, "Pierwsza linia\n", 0,
     15},
    {"Pierwsza linia\nDruga", QAccessible::LineBoundary, Around::After, 0, "Druga", 15, 20},
    {"Pierwsza linia\nDruga", QAccessible::ParagraphBoundary, Around::At, 16, "Druga", 15, 20},
    {"Jedna\n", QAccessible::LineBoundary, Around::At, 6, "", 6, 6},
    {"Jedna\n", QAccessible::LineBoundary, Around::Before, 6, "Jedna\n", 0, 6},
    {"Jan poszedł. Anna została.", QAccessible::SentenceBoundary, Around::At, 0, "Jan poszedł. ", 0,
     13},
    {"Jan poszedł. Anna została.", QAccessible::SentenceBoundary, Around::At, 26, "Anna została.",
     13, 26},
    {"Jan poszedł. Anna została.", QAccessible::NoBoundary, Around::At, 4,
     "Jan poszedł. Anna została.", 0, 26},
    {"", QAccessible::WordBoundary, Around::At, 0, "", 0, 0},
    {"", QAccessible::CharBoundary, Around::At, 0, "", 0, 0},
    {"", QAccessible::LineBoundary, Around::At, -1, "", 0, 0},
    {"", QAccessible::LineBoundary, Around::At, 1, "", -1, -1},
    {"x", QAccessible::WordBoundary, Around::At, -2, "", -1, -1},
    // File names, as the save dialog's field holds them: the extension is a word of
    // its own, the name before it (with its dot) another.
    {"raport_250101_250131.xlsx", QAccessible::WordBoundary, Around::At, 25, "xlsx", 21, 25},
    {"raport_250101_250131.xlsx", QAccessible::WordBoundary, Around::At, 21, "xlsx", 21, 25},
    {"raport_250101_250131.xlsx", QAccessible::WordBoundary, Around::Before, 21,
     "raport_250101_250131.", 0, 21},
    {"raport_250101_250131.xlsx", QAccessible::WordBoundary, Around::At, 3, "raport_250101_250131.",
     0, 21},
    {"ZUD.db", QAccessible::WordBoundary, Around::At, 6, "db", 4, 6},
    {"employees.csv", QAccessible::CharBoundary, Around::Before, 13, "v", 12, 13},
    {"employees.csv", QAccessible::NoBoundary, Around::At, 13, "employees.csv", 0, 13},
};

TEST(AccessibleText, AnswersThePieceAClientExpects) {
    for (const Case& c : kCases) {
        const QString text = QString::fromUtf8(c.text);
        SCOPED_TRACE(testing::Message() << "'" << c.text << "' boundary " << c.boundary << " where "
                                        << static_cast<int>(c.where) << " offset " << c.offset);
        const TextPiece piece = text_piece(text, c.offset, c.boundary, c.where);
        // The text alone can't tell an out-of-range answer from an empty piece, as both are "", so
        // the bounds are compared as well.
        EXPECT_EQ(piece.text, QString::fromUtf8(c.piece));
        EXPECT_EQ(piece.start, c.start);
        EXPECT_EQ(piece.end, c.end);
    }
}

// At every offset from -1 to the length + 1, by every boundary: the piece is the
// text between its bounds; the pieces at the offsets of a text cover it once, in
// order; the piece before (after) one ends (starts) where it starts (ends).
TEST(AccessibleText, EveryOffsetByEveryBoundaryIsAPieceOfTheText) {
    // 25 units repeated 40 times give 1000, enough for many sentences and lines; each boundary is
    // then asked at 1003 offsets, three times at each.
    const QString long_text = QString("Ala ma kota. Kot ma Alę!\n").repeated(40);
    // Besides plain names, these hold the awkward shapes: no text, spaces at both ends, a line
    // break at the end, an empty line, combining strokes, and an emoji stored as two units, so
    // that one offset falls between its halves.
    const std::vector<QString> texts = {"",
                                        "J",
                                        "Jan",
                                        "Anna Maria",
                                        "09",
                                        " 120 ",
                                        "Kowalczyk\n",
                                        "Linia pierwsza\nlinia druga\n\ntrzecia",
                                        "Żółć, gęś... jaźń?  Tak.",
                                        QString::fromUtf8("Z\u0336e\u0336 \U0001F600 x"),
                                        long_text};
    for (const QString& text : texts) {
        const int length = static_cast<int>(text.size());
        for (B boundary : kBoundaries) {
            SCOPED_TRACE(testing::Message() << "'" << text.left(30).toStdString() << "' (" << length
                                            << ") boundary " << boundary);
            // Pieces are gathered only at the offsets where a new one is due. For "Anna Maria" by
            // word, offset 0 adds "Anna " and sets next to 5, offsets 1 to 4 add nothing, and 5
            // adds "Maria" and sets next to 10.
            QString covered;
            int next = 0;
            for (int offset = -1; offset <= length + 1; ++offset) {
                SCOPED_TRACE(offset);
                const TextPiece at = text_piece(text, offset, boundary, Around::At);
                const TextPiece before = text_piece(text, offset, boundary, Around::Before);
                const TextPiece after = text_piece(text, offset, boundary, Around::After);
                // The offset just past the end has no piece in any direction. It leaves the loop
                // here because its start of -1 would fail the range checks below.
                if (offset > length) {
                    for (const TextPiece& p : {at, before, after}) {
                        EXPECT_TRUE(p.text.isEmpty());
                        EXPECT_EQ(p.start, -1);
                    }
                    continue;
                }
                for (const TextPiece& p : {at, before, after}) {
                    // These are assertions, so a bad range ends the test before it is used to cut
                    // the text for comparison.
                    ASSERT_LE(0, p.start);
                    ASSERT_LE(p.start, p.end);
                    ASSERT_LE(p.end, length);
                    EXPECT_EQ(p.text, text.mid(p.start, p.end - p.start));
                }
                // The checks below need a real position, so -1 is turned into the length, the
                // place it stands for.
                const int place = offset == -1 ? length : offset;
                // At the end of the text the other boundaries still answer with the last piece, or
                // with an empty one after a closing line break, so their start may lie before the
                // place. A character there is held to exact bounds further down.
                if (place < length || boundary != QAccessible::CharBoundary) {
                    EXPECT_LE(at.start, place);
                }
                // Inside the text the piece must reach past the place, as its end is not part of
                // it. At the very end nothing lies beyond, so the strict comparison can't hold
                // there.
                if (place < length) {
                    EXPECT_LT(place, at.end);
                } else if (boundary == QAccessible::CharBoundary) {
                    EXPECT_EQ(at.start, length);
                    EXPECT_EQ(at.end, length);
                }
                // Neighbours must touch even when there is none: at offset 3 of "Anna Maria" by
                // word, the piece before is empty at 0, where "Anna " starts.
                EXPECT_EQ(before.end, at.start);
                EXPECT_EQ(after.start, at.end);
                if (offset == next && offset < length) {
                    covered += at.text;
                    next = at.end;
                }
            }
            // A gap, an overlap or a piece starting before the offset it was due at would make the
            // gathered text differ from the original.
            EXPECT_EQ(covered, text);
            if (boundary == QAccessible::NoBoundary) {
                EXPECT_EQ(text_piece(text, 0, boundary, Around::At).text, text);
            }
        }
    }
}

// Words: the words of a name are spoken one by one; no piece holds a space alone
// where a word follows it; an hour's numbers are words of their own (as the
// field's own Ctrl+Right stops at each).
TEST(AccessibleText, WordsStartAtTheirFirstLetter) {
    const QString text = "Jan  Kowalski, Magazyn 09:30";
    QStringList words;
    // The step is the end of the piece just read, so each piece must end past its offset for the
    // loop to finish. Here the offsets go 0, 5, 15, 23, 26 and stop at 28.
    for (int offset = 0; offset < text.size();) {
        const TextPiece word = text_piece(text, offset, QAccessible::WordBoundary, Around::At);
        words << word.text;
        offset = word.end;
    }
    EXPECT_EQ(words, QStringList({"Jan  ", "Kowalski, ", "Magazyn ", "09:", "30"}));
}

TEST(AccessibleText, APlainTextIsOneAttributeRun) {
    // 7 is not a bound that any call here should give, so a first call that left the outputs
    // untouched would be noticed.
    int start = 7, end = 7;
    // The start, the middle, the end and -1 all lie in the same run, which covers the whole text
    // whichever of them is asked.
    for (int offset : {0, 2, 3, -1}) {
        attribute_run("Jan", offset, &start, &end);
        EXPECT_EQ(start, 0) << offset;
        EXPECT_EQ(end, 3) << offset;
    }
    // One past the length is out of range, and both outputs must be overwritten with -1 rather
    // than keep the 0 and 3 of the calls before.
    attribute_run("Jan", 4, &start, &end);
    EXPECT_EQ(start, -1);
    EXPECT_EQ(end, -1);
    // In an empty text offset 0 is also its end, so it is in range and gives an empty run at 0,
    // not -1.
    attribute_run("", 0, &start, &end);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 0);
}

}  // namespace
}  // namespace zud::accessible_text
