#include "platform/qt/accessible_text.h"

#include <QTextBoundaryFinder>
#include <algorithm>
#include <vector>

namespace zud::accessible_text {
namespace {

bool line_break(QChar c) {
    return c == QChar('\n') || c == QChar(0x2029) || c == QChar(0x2028);
}

// Where the pieces of that kind start, in order: 0 first. A line break at the end
// starts one more (empty) line at the end of the text.
std::vector<int> piece_starts(const QString& text, QAccessible::TextBoundaryType boundary) {
    std::vector<int> starts{0};
    const int length = static_cast<int>(text.size());
    switch (boundary) {
        case QAccessible::LineBoundary:
        case QAccessible::ParagraphBoundary:
            for (int i = 0; i < length; ++i) {
                if (line_break(text[i]))
                    starts.push_back(i + 1);
            }
            return starts;
        case QAccessible::CharBoundary:
        case QAccessible::WordBoundary:
        case QAccessible::SentenceBoundary:
            break;
        default:  // no boundary: the whole text is one piece
            return starts;
    }
    if (length == 0)
        return starts;
    const auto type = boundary == QAccessible::CharBoundary   ? QTextBoundaryFinder::Grapheme
                      : boundary == QAccessible::WordBoundary ? QTextBoundaryFinder::Word
                                                              : QTextBoundaryFinder::Sentence;
    QTextBoundaryFinder finder(type, text);
    // Each boundary once, from the start to the end of the text: toNextBoundary()
    // answers -1 past the end.
    for (qsizetype at = finder.toNextBoundary(); at > 0 && at < length;
         at = finder.toNextBoundary()) {
        // A word starts where a word's characters start (not at the spaces or
        // punctuation after a word).
        if (boundary == QAccessible::WordBoundary &&
            !(finder.boundaryReasons() & QTextBoundaryFinder::StartOfItem))
            continue;
        starts.push_back(static_cast<int>(at));
    }
    return starts;
}

}  // namespace

TextPiece text_piece(const QString& text, int offset, QAccessible::TextBoundaryType boundary,
                     Around where) {
    const int length = static_cast<int>(text.size());
    if (offset == -1)
        offset = length;
    if (offset < 0 || offset > length)
        return {};
    const std::vector<int> starts = piece_starts(text, boundary);
    const int count = static_cast<int>(starts.size());
    auto end_of = [&](int index) { return index + 1 < count ? starts[index + 1] : length; };
    // The piece that holds the offset: the last one starting at or before it. At the
    // end of the text a character is none (index `count`, empty), any other piece
    // the last one.
    int index =
        static_cast<int>(std::upper_bound(starts.begin(), starts.end(), offset) - starts.begin()) -
        1;
    if (boundary == QAccessible::CharBoundary && offset == length)
        index = count;
    if (where == Around::Before)
        --index;
    else if (where == Around::After)
        ++index;
    if (index < 0)
        return {QString(), 0, 0};
    if (index >= count)
        return {QString(), length, length};
    const int start = starts[index];
    const int end = end_of(index);
    return {text.mid(start, end - start), start, end};
}

void attribute_run(const QString& text, int offset, int* start, int* end) {
    const int length = static_cast<int>(text.size());
    if (offset == -1)
        offset = length;
    if (offset < 0 || offset > length) {
        *start = *end = -1;
        return;
    }
    *start = 0;
    *end = length;
}

}  // namespace zud::accessible_text
