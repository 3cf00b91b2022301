// A sheet that rises from the bottom over a scrim: a rounded top with a
// handle, its content stacked inside 20 points of padding, and its answers
// (`answers`) pinned under it. Content taller than the window scrolls (a
// phone on its side) while the answers stay in sight; on a wide sheet they
// stand side by side (`sideBySide`). Tapping the scrim, Escape and Back ask to dismiss it; while
// shown it holds the keyboard focus, and Tab and Shift+Tab go round its own
// controls only, never to those behind the scrim.
import QtQuick
import Lumenvale.Core

FocusScope {
    id: sheet
    default property alias content: stack.data
    property alias answers: answerGrid.data
    // Wide enough for two answers side by side: a phone on its side.
    readonly property bool sideBySide: width >= 600
    // The width each answer takes.
    readonly property real answerWidth: sideBySide ? (answerGrid.width - answerGrid.columnSpacing) / 2 : answerGrid.width
    // Whether a tap on the scrim asks to dismiss (Escape and Back always do).
    property bool scrimDismisses: true
    signal dismiss()

    anchors.fill: parent
    focus: visible
    Keys.onEscapePressed: sheet.dismiss()
    Keys.onBackPressed: sheet.dismiss()
    onVisibleChanged: if (visible) forceActiveFocus()

    // Tab out of the last control, or Shift+Tab out of the first, lands
    // behind the scrim: the focus goes round to the sheet's other end. A
    // sheet under another one is disabled by it, and lets the focus go.
    property Item lastFocused: null
    Connections {
        target: sheet.visible && sheet.enabled ? sheet.Window : null
        function onActiveFocusItemChanged() {
            const item = sheet.Window.activeFocusItem
            if (!item || sheet.holds(item)) {
                sheet.lastFocused = item
                return
            }
            // Moved once the change under way has ended: a focus forced
            // from inside it is taken back by that change.
            const backwards = sheet.lastFocused !== null && sheet.lastFocused === sheet.controls()[0]
            Qt.callLater(sheet.takeBack, backwards)
        }
    }
    function takeBack(backwards) {
        if (!sheet.visible || !sheet.enabled || sheet.holds(sheet.Window.activeFocusItem)) return
        const own = sheet.controls()
        if (own.length === 0) {
            sheet.forceActiveFocus()
            return
        }
        const to = backwards && own.length > 1 ? own[own.length - 1] : own[0]
        to.forceActiveFocus(backwards ? Qt.BacktabFocusReason : Qt.TabFocusReason)
    }

    function holds(item) {
        for (let up = item; up; up = up.parent) {
            if (up === sheet) return true
        }
        return false
    }
    // controls lists the sheet's own controls in Tab order: the window's
    // focus chain follows the item tree, so they come one after the other.
    function controls() {
        const own = []
        for (let item = sheet.nextItemInFocusChain(true); item && item !== sheet && holds(item);
             item = item.nextItemInFocusChain(true)) {
            if (own.indexOf(item) >= 0) break
            own.push(item)
        }
        return own
    }

    Rectangle {
        objectName: "scrim"
        anchors.fill: parent
        color: Theme.colours.scrim
        MouseArea {
            anchors.fill: parent
            onClicked: if (sheet.scrimDismisses) sheet.dismiss()
        }
    }
    Rectangle {
        objectName: "panel"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: Math.min(parent.height - 40, stack.implicitHeight + 56 + answerBox.height)
        radius: 28
        color: Theme.colours.bg
        // Square corners at the bottom edge, under the rounded top.
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: parent.radius
            color: parent.color
        }
        // Taps on the panel stay on the panel.
        MouseArea {
            anchors.fill: parent
        }
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            y: 10
            width: 36
            height: 5
            radius: 2.5
            color: Theme.colours.line
        }
        Flickable {
            objectName: "sheetScroll"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.bottom: answerBox.top
            anchors.topMargin: 24
            contentWidth: width
            contentHeight: stack.implicitHeight + 32
            interactive: contentHeight > height
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            Column {
                id: stack
                x: 20
                y: 8
                width: parent.width - 40
                spacing: 12
            }
        }
        // The answers, always in sight under what scrolls.
        Item {
            id: answerBox
            objectName: "sheetAnswers"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: answerGrid.children.length > 0 ? answerGrid.implicitHeight + 20 : 0
            Grid {
                id: answerGrid
                x: 20
                y: 4
                width: parent.width - 40
                columns: sheet.sideBySide ? 2 : 1
                columnSpacing: 8
                rowSpacing: 8
            }
        }
    }
}
