// A screen reader's text requests over the bus (bus_reader.py "pieces") on one
// element, checked as every text of the program must answer them; for the bus tests
// of the window's texts and of Qt's own dialogs alike.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <string>
#include <vector>

#include "bus_fixture.h"

namespace zud::app::bus {

// One answer of the bus reader's text requests.
struct Piece {
    std::string boundary;
    std::string where;
    int offset;
    std::string text;
    int start;
    int end;
};

// The text requests of a screen reader (bus_reader.py "pieces": every boundary, before,
// at and after every offset from -1 to the length + 1, and the attribute runs) on the
// element of that role and name: each answered within the bound, the pieces are the
// element's text between their bounds, a plain text is one run. The answers, for the
// cases a test knows.
inline std::vector<Piece> expect_pieces_answered(const std::string& role, const std::string& name,
                                                 const std::string& text) {
    SCOPED_TRACE(role + " '" + name + "'");
    std::vector<Piece> pieces;
    const auto results = read_bus({"pieces", role, name});
    if (results.size() != 1) {
        ADD_FAILURE() << "no answer of the bus reader";
        return pieces;
    }
    const json& read = results.front();
    EXPECT_FALSE(read.contains("error")) << read.value("error", "");
    if (!read.contains("answers"))
        return pieces;
    EXPECT_EQ(read["text"].get<std::string>(), text);
    const auto whole = QString::fromStdString(read["text"].get<std::string>());
    const int length = read["length"].get<int>();
    // The bus reader asked 7 boundaries x 3 directions x (length + 3) offsets.
    EXPECT_EQ(read["answers"].size(), static_cast<std::size_t>(7 * 3 * (length + 3)));
    // A hang guard, not a measure (bench/ui/accessible_text_bench): a request that
    // spins never answers; a loaded machine may hold an answer for a second.
    constexpr double kBoundMs = 10000;
    for (const auto& a : read["answers"]) {
        Piece p{a["boundary"], a["where"], a["offset"], a["text"], a["start"], a["end"]};
        SCOPED_TRACE(p.boundary + " " + p.where + " " + std::to_string(p.offset));
        EXPECT_LT(a["ms"].get<double>(), kBoundMs);
        if (p.offset <= length && p.start >= 0) {
            EXPECT_LE(p.start, p.end);
            EXPECT_LE(p.end, length);
            EXPECT_EQ(p.text, whole.mid(p.start, p.end - p.start).toStdString());
        } else {
            EXPECT_EQ(p.text, "");
        }
        pieces.push_back(std::move(p));
    }
    EXPECT_EQ(read["runs"].size(), static_cast<std::size_t>(length + 1));
    for (const auto& run : read["runs"]) {
        EXPECT_LT(run["ms"].get<double>(), kBoundMs);
        EXPECT_EQ(run["start"].get<int>(), 0) << "run at " << run["offset"];
        EXPECT_EQ(run["end"].get<int>(), length) << "run at " << run["offset"];
    }
    return pieces;
}

// The answer to one request, as "text (start-end)".
inline std::string answer(const std::vector<Piece>& pieces, const std::string& boundary,
                          const std::string& where, int offset) {
    for (const auto& p : pieces)
        if (p.boundary == boundary && p.where == where && p.offset == offset)
            return p.text + " (" + std::to_string(p.start) + "-" + std::to_string(p.end) + ")";
    return "no answer";
}

}  // namespace zud::app::bus
