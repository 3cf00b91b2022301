// The ring drawn around the control that has the keyboard's focus (moved
// there with Tab); nothing for a tap. A 3-point line in the ink colour with
// a 2-point band of the page's colour inside it, 5 points outside the
// control's edge: the band parts the ring from any ground, so it shows
// beside a red or lime button as much as a ghost one, in both themes.
import QtQuick
import Lumenvale.Core

Rectangle {
    id: ring
    property bool shown: false
    property real around: 0  // the control's own corner radius
    readonly property real line: 3
    readonly property real band: 2
    anchors.fill: parent
    anchors.margins: -(line + band)
    radius: around + line + band
    color: "transparent"
    border.width: line
    border.color: Theme.colours.ink
    visible: shown

    Rectangle {
        objectName: "band"
        anchors.fill: parent
        anchors.margins: ring.line
        radius: Math.max(0, ring.radius - ring.line)
        color: "transparent"
        border.width: ring.band
        border.color: Theme.colours.bg
    }
}
