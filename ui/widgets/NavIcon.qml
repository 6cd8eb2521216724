import QtQuick
import Zud

// The monochrome icons of the sidebar entries, drawn in the entry's
// foreground colour: workers, tags, events, reports, devices, settings, about.
Canvas {
    id: icon
    property string kind: ""
    property color color: ThemeColors.body_text

    onKindChanged: requestPaint()
    onColorChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()

    onPaint: {
        var ctx = getContext("2d");
        ctx.reset();
        if (kind === "")
            return;
        // The drawings use a 24 x 24 box centred in the cell.
        var s = Math.min(width, height) / 30;
        ctx.save();
        ctx.translate(width / 2 - 12 * s, height / 2 - 12 * s);
        ctx.scale(s, s);
        ctx.fillStyle = icon.color;
        ctx.strokeStyle = icon.color;
        ctx.lineWidth = 1.8;
        ctx.lineCap = "round";
        ctx.lineJoin = "round";
        var circle = function (x, y, r) { ctx.beginPath(); ctx.arc(x, y, r, 0, 2 * Math.PI); ctx.fill(); };
        if (kind === "workers") {
            circle(12, 7, 3.2); circle(5, 9, 2.4); circle(19, 9, 2.4);
            ctx.beginPath(); ctx.arc(12, 19, 6, Math.PI, 0); ctx.fill();
            ctx.beginPath(); ctx.arc(5, 19, 4, Math.PI, 0); ctx.fill();
            ctx.beginPath(); ctx.arc(19, 19, 4, Math.PI, 0); ctx.fill();
        } else if (kind === "tags") {
            ctx.strokeRect(2, 6, 14, 12);
            ctx.beginPath(); ctx.arc(14, 12, 4, -0.7, 0.7); ctx.stroke();
            ctx.beginPath(); ctx.arc(14, 12, 7, -0.7, 0.7); ctx.stroke();
            ctx.beginPath(); ctx.arc(14, 12, 10, -0.7, 0.7); ctx.stroke();
        } else if (kind === "events") {
            ctx.beginPath();
            ctx.moveTo(14, 1); ctx.lineTo(5, 14); ctx.lineTo(11, 14);
            ctx.lineTo(9, 23); ctx.lineTo(19, 9); ctx.lineTo(13, 9); ctx.closePath();
            ctx.fill();
        } else if (kind === "reports") {
            ctx.beginPath();
            ctx.moveTo(5, 2); ctx.lineTo(14, 2); ctx.lineTo(19, 7); ctx.lineTo(19, 22);
            ctx.lineTo(5, 22); ctx.closePath(); ctx.stroke();
            ctx.beginPath(); ctx.moveTo(14, 2); ctx.lineTo(14, 7); ctx.lineTo(19, 7); ctx.stroke();
            for (var i = 0; i < 3; ++i) {
                ctx.beginPath(); ctx.moveTo(8, 11 + 3.5 * i); ctx.lineTo(16, 11 + 3.5 * i); ctx.stroke();
            }
        } else if (kind === "devices") {
            ctx.strokeRect(5, 2, 14, 20);
            ctx.beginPath(); ctx.arc(12, 9, 4, 0, 2 * Math.PI); ctx.stroke();
            ctx.beginPath(); ctx.moveTo(12, 9); ctx.lineTo(12, 6.5); ctx.stroke();
            ctx.beginPath(); ctx.moveTo(9, 17); ctx.lineTo(15, 17); ctx.stroke();
        } else if (kind === "settings") {
            for (var k = 0; k < 8; ++k) {
                var a = k * Math.PI / 4;
                ctx.beginPath();
                ctx.moveTo(12 + 6 * Math.cos(a), 12 + 6 * Math.sin(a));
                ctx.lineTo(12 + 10 * Math.cos(a), 12 + 10 * Math.sin(a));
                ctx.lineWidth = 3.2; ctx.stroke();
            }
            ctx.lineWidth = 1.8;
            ctx.beginPath(); ctx.arc(12, 12, 7, 0, 2 * Math.PI); ctx.stroke();
            ctx.beginPath(); ctx.arc(12, 12, 2.8, 0, 2 * Math.PI); ctx.stroke();
        } else if (kind === "about") {
            ctx.beginPath(); ctx.arc(12, 11, 9, 0.7, 2 * Math.PI + 0.45); ctx.lineTo(5, 22); ctx.closePath(); ctx.stroke();
            circle(12, 6.8, 1.3);
            ctx.beginPath(); ctx.moveTo(12, 10); ctx.lineTo(12, 15.5); ctx.lineWidth = 2.2; ctx.stroke();
        }
        ctx.restore();
    }
}
