// What a written workbook holds, read back with unzip: its sheet names and one
// sheet's text cells, merged ranges and column widths.
#pragma once

#include <charconv>
#include <map>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "support/command.h"

namespace zud::report {

struct Sheet {
    std::map<std::string, std::string> cells;  // "A1" -> text
    std::vector<std::string> merges;
    std::map<int, double> widths;  // column number from 1
};

inline std::string unescape_xml(std::string text) {
    // The ampersand has to come last. From &amp;lt; this order makes &lt; and stops there, while
    // replacing &amp; first would go on to turn it into <.
    for (auto [from, to] : {std::pair{"&lt;", "<"}, std::pair{"&gt;", ">"},
                            std::pair{"&quot;", "\""}, std::pair{"&amp;", "&"}}) {
        size_t pos = 0;
        while ((pos = text.find(from, pos)) != std::string::npos) {
            text.replace(pos, std::string(from).size(), to);
            // Goes on behind the replacement, so that &amp;amp; becomes &amp; and is not reduced
            // once more to a single ampersand.
            pos += std::string(to).size();
        }
    }
    return text;
}

inline std::vector<std::string> sheet_names(const std::string& xlsx) {
    std::string book = test::command_output("unzip -p '" + xlsx + "' xl/workbook.xml");
    std::vector<std::string> names;
    // Expects name to be the first attribute of the element. The names come out in the order in
    // which the workbook lists its sheets.
    std::regex sheet_re("<sheet name=\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(book.begin(), book.end(), sheet_re);
         it != std::sregex_iterator(); ++it) {
        names.push_back(unescape_xml((*it)[1]));
    }
    return names;
}

// Loads the shared strings first, because a text cell in the sheet's XML holds only an index into
// them. The number is the one in the sheet's file name inside the archive.
inline Sheet read_sheet(const std::string& xlsx, int number) {
    std::string shared = test::command_output("unzip -p '" + xlsx + "' xl/sharedStrings.xml");
    std::vector<std::string> strings;
    // A cell's index counts these entries from 0, so the vector lines up with it only while each
    // si element holds one plain t element.
    std::regex si_re("<si><t(?: [^>]*)?>([^<]*)</t></si>");
    for (auto it = std::sregex_iterator(shared.begin(), shared.end(), si_re);
         it != std::sregex_iterator(); ++it) {
        strings.push_back(unescape_xml((*it)[1]));
    }
    std::string xml = test::command_output("unzip -p '" + xlsx + "' xl/worksheets/sheet" +
                                           std::to_string(number) + ".xml");
    Sheet sheet;
    // The type s marks a cell whose value is a shared string index. Number cells and empty cells
    // don't match and get no key in the map.
    std::regex cell_re("<c r=\"([A-Z]+[0-9]+)\"[^>]*t=\"s\"[^>]*><v>([0-9]+)</v></c>");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), cell_re);
         it != std::sregex_iterator(); ++it) {
        sheet.cells[(*it)[1]] = strings.at(std::stoul((*it)[2]));
    }
    std::regex merge_re("<mergeCell ref=\"([A-Z0-9:]+)\"");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), merge_re);
         it != std::sregex_iterator(); ++it) {
        sheet.merges.push_back((*it)[1]);
    }
    std::regex col_re("<col min=\"([0-9]+)\" max=\"([0-9]+)\" width=\"([0-9.]+)\"");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), col_re);
         it != std::sregex_iterator(); ++it) {
        // One col element can cover a run of columns: min 2 and max 4 fill the entries 2, 3 and 4.
        for (int c = std::stoi((*it)[1]); c <= std::stoi((*it)[2]); ++c) {
            // The file's own notation, whatever the process's numeric locale.
            const std::string width = (*it)[3];
            double value = 0;
            std::from_chars(width.data(), width.data() + width.size(), value);
            sheet.widths[c] = value;
        }
    }
    return sheet;
}

}  // namespace zud::report
