import QtQuick
import Zud

// A chevron drawn in a 24 x 24 box scaled to the item: pointing left, right,
// up or down, 2.5 wide with round ends.
Canvas {
    id: chevron
    property string direction: "right"
    property color color: ThemeColors.body_text

    onDirectionChanged: requestPaint()
    onColorChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()
    Accessible.ignored: true

    onPaint: {
        var ctx = getContext("2d");
        ctx.reset();
        var s = Math.min(width, height) / 24;
        ctx.save();
        ctx.translate(width / 2, height / 2);
        ctx.scale(s, s);
        var turn = { "right": 0, "down": 90, "left": 180, "up": 270 }[direction] || 0;
        ctx.rotate(turn * Math.PI / 180);
        ctx.strokeStyle = chevron.color;
        ctx.lineWidth = 2.5;
        ctx.lineCap = "round";
        ctx.lineJoin = "round";
        ctx.beginPath();
        ctx.moveTo(-3, -7);
        ctx.lineTo(4, 0);
        ctx.lineTo(-3, 7);
        ctx.stroke();
        ctx.restore();
    }
}
