import QtQuick
import Zud

// A line of the devices page: plain text, read by assistive technology as the
// text it shows. `tone` 0 is the page's text colour, 1 good news, 2 bad news.
Text {
    property int tone: 0
    textFormat: Text.PlainText
    color: tone === 1 ? ThemeColors.success_text
                      : tone === 2 ? ThemeColors.failure_text : ThemeColors.body_text
    Accessible.role: Accessible.StaticText
    Accessible.ignored: !visible
    Accessible.name: text
}
