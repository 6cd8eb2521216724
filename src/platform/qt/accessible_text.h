// What a screen reader asks of a text by character, word, sentence, line and
// paragraph: the piece that holds an offset, the one before it and the one after
// it, with its bounds, as AT-SPI clients (Orca) expect them:
//  - a character is one grapheme; at the end of the text there is none (empty);
//  - a word runs from one word start to the next, the spaces and punctuation after
//    it included (AT-SPI's WORD_START; the text before the first word belongs to the
//    first piece); at the end of the text it is the last word;
//  - a sentence runs from one sentence start to the next, its trailing spaces included;
//  - a line (and a paragraph) runs from one line start to the next, its line break
//    included; a text ending in a line break ends in an empty line;
//  - no boundary: the whole text.
// Offset -1 is the end of the text (as Qt's own interfaces read it); an offset
// outside the text gets an empty piece with bounds -1. Every answer costs time in
// proportion to the text, never more: nothing loops at the end of a text.
#pragma once

#include <QAccessible>
#include <QString>

namespace zud::accessible_text {

enum class Around { Before, At, After };

struct TextPiece {
    QString text;
    int start = -1;
    int end = -1;
};

TextPiece text_piece(const QString& text, int offset, QAccessible::TextBoundaryType boundary,
                     Around where);

// The attribute run that holds `offset`: a plain text is one run, the whole text
// (bounds -1 outside the text).
void attribute_run(const QString& text, int offset, int* start, int* end);

}  // namespace zud::accessible_text
