// The Photos tab: the headline, how much is safe, the four filters (all,
// not yet safe, safe, on one laptop only) and the library by month as a
// grid of tiles, read page by page, with the month in sight kept at the
// top and a date scrubber at the right edge while the grid moves. It only
// binds: `photos` is the tab's model (its loading rules, filter, rows and
// where the grid should go), `hub` formats counts. A tile tapped tells its
// position through `opened`.
import QtQuick
import Lumenvale.Core
import "../components"

Rectangle {
    id: tab
    required property var photos
    required property var hub
    // compact: a phone on its side. The headline and the summary stand side
    // by side, smaller, and the hint goes, so that the photos keep most of
    // the height.
    property bool compact: false
    signal opened(int position)
    // The owner asks to add a folder (the library is empty).
    signal chooseMore()

    readonly property int gap: 3
    readonly property real tileSize: (list.width - 32 - gap * (photos.columns - 1)) / photos.columns

    color: Theme.colours.bg
    Component.onCompleted: photos.appeared()

    Binding {
        target: tab.photos
        property: "tabWidth"
        value: tab.width
    }

    Connections {
        target: tab.photos
        function onReveal(row) {
            if (row < 0)
                list.positionViewAtBeginning()
            else  // mid-screen: clear of the month kept at the top
                list.positionViewAtIndex(row, ListView.Center)
        }
    }

    ListView {
        id: list
        objectName: "grid"
        anchors.fill: parent
        model: tab.photos
        // One screen ahead: rows made further out only queue pictures
        // that a fling carries away before they show.
        cacheBuffer: 400
        reuseItems: true
        footer: Item { width: 1; height: 120 }  // room above the tab bar
        header: Column {
            id: head
            x: 16
            width: list.width - 32
            topPadding: tab.compact ? 8 : 16
            bottomPadding: tab.compact ? 4 : 8
            spacing: tab.compact ? 10 : 16

            // A header that grows or shrinks (a rotation rewraps the
            // headline) keeps the list at its top when it was there, so
            // that the headline is never cut.
            property real laidOut: 0
            onHeightChanged: {
                const delta = height - laidOut
                laidOut = height
                if (list.contentY - list.originY <= Math.max(delta, 0) + 1) list.positionViewAtBeginning()
            }

            Flow {
                width: parent.width
                spacing: 16
                Headline {
                    id: photosHeadline
                    objectName: "headline"
                    keepLastWords: true
                    width: tab.compact ? Math.min(implicitWidth, parent.width * 0.4) : parent.width
                    size: tab.compact ? 26 : 34
                    lineHeightPoints: tab.compact ? 30 : 38
                    plain: qsTrId("photos.headline")
                    accent: qsTrId("photos.headline.accent")
                }

                LumenvaleCard {
                    objectName: "summary"
                    width: tab.compact ? parent.width - parent.spacing - photosHeadline.width
                                       : parent.width
                    Progress {
                        width: parent.width
                        fraction: tab.photos.allCount > 0 ? tab.photos.safeCount / tab.photos.allCount : 0
                    }
                    Item {
                        width: parent.width
                        height: Math.max(summaryText.height, percentText.height)
                        LumenvaleText {
                            id: summaryText
                            objectName: "summaryText"
                            width: parent.width - percentText.width - 12
                            readonly property string counted:
                                qsTrId(tab.photos.copies > 1 ? "photos.safe.summary.copies" : "photos.safe.summary")
                                    .arg(tab.hub.formatCount(tab.photos.safeCount))
                                    .arg(tab.hub.formatCount(tab.photos.allCount))
                            text: tab.photos.copies > 1 ? counted.arg(tab.photos.copies) : counted
                            size: 15
                            lineHeightPoints: 20
                            weight: 500
                        }
                        LumenvaleText {
                            id: percentText
                            objectName: "percentText"
                            anchors.right: parent.right
                            text: qsTrId("photos.percent").arg(tab.photos.percent)
                            size: 15
                            lineHeightPoints: 20
                            weight: 600
                            wrapMode: Text.NoWrap
                        }
                    }
                    LumenvaleText {
                        objectName: "freeHint"
                        width: parent.width
                        visible: !tab.compact
                        text: tab.photos.copies > 1 ? qsTrId("photos.freeHint.copies").arg(tab.photos.copies)
                                                    : qsTrId("photos.freeHint")
                        color: Theme.colours.muted
                        size: 13
                        lineHeightPoints: 18
                    }
                }
            }

            Flow {
                objectName: "filters"
                width: parent.width
                spacing: 8
                // Kept in the layout before the counts come, so that the
                // grid under it does not jump when they do.
                opacity: tab.photos.counted ? 1 : 0
                enabled: tab.photos.counted
                Repeater {
                    model: [
                        { value: "all", key: "photos.filter.all", count: tab.photos.allCount },
                        { value: "notYet", key: "photos.filter.not", count: tab.photos.allCount - tab.photos.safeCount },
                        { value: "safe", key: "photos.filter.safe", count: tab.photos.safeCount },
                        { value: "onOne", key: "photos.filter.one", count: tab.photos.onOneCount }
                    ]
                    delegate: Chip {
                        required property var modelData
                        objectName: "filter-" + modelData.value
                        text: qsTrId(modelData.key).arg(tab.hub.formatCount(modelData.count))
                        on: tab.photos.filter === modelData.value
                        onClicked: tab.photos.filter = modelData.value
                    }
                }
            }

            EmptyState {
                objectName: "emptyState"
                width: parent.width
                visible: tab.photos.emptyKey.length > 0
                titleName: "emptyText"
                title: visible ? qsTrId(tab.photos.emptyKey) : ""
                body: tab.photos.emptyKey === "photos.empty" ? qsTrId("photos.empty.body") : ""
                actionText: tab.photos.emptyKey === "photos.empty" ? qsTrId("folder.add") : ""
                onAction: tab.chooseMore()
            }
        }

        delegate: Item {
            id: row
            required property string kind
            required property string title
            required property var tiles
            required property bool last
            width: list.width
            height: kind === "month" ? 48 : tab.tileSize + tab.gap

            // The final row asks for the next page as it comes on screen.
            Component.onCompleted: if (last) tab.photos.more()
            onLastChanged: if (last) tab.photos.more()

            LumenvaleText {
                visible: row.kind === "month"
                x: 16
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 10
                text: row.title
                size: 17
                lineHeightPoints: 22
                weight: 600
            }
            // One tile per column, kept while rows are reused: a row that
            // comes back on screen only binds anew.
            Row {
                visible: row.kind === "tiles"
                x: 16
                spacing: tab.gap
                Repeater {
                    model: tab.photos.columns
                    delegate: PhotoTile {
                        required property int index
                        readonly property var entry: index < row.tiles.length ? row.tiles[index] : null
                        visible: entry !== null
                        size: tab.tileSize
                        assetId: entry ? entry.id : ""
                        safe: entry ? entry.safe : false
                        badge: entry ? entry.badge : ""
                        onClicked: if (entry) tab.opened(entry.position)
                    }
                }
            }
        }
    }

    // The month of the top row, kept at the top once the grid's own
    // heading scrolled away. The rows are laid out after the grid moved,
    // so the top row is looked for again once they are.
    property int topRow: -1
    function findTopRow(settled) {
        const row = list.indexAt(20, list.contentY + 1)
        if (row >= 0 || settled)
            topRow = row
    }
    Connections {
        target: list
        function onContentYChanged() { tab.findTopRow(false); settle.restart() }
        function onCountChanged() { settle.restart() }
    }
    Timer {
        id: settle
        interval: 50
        onTriggered: tab.findTopRow(true)
    }
    Rectangle {
        objectName: "stickyMonth"
        anchors.left: parent.left
        anchors.right: parent.right
        height: 44
        color: Theme.colours.bg
        visible: tab.topRow >= 0 && stickyText.text.length > 0
        LumenvaleText {
            id: stickyText
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            text: tab.photos.monthOf(tab.topRow)
            size: 17
            lineHeightPoints: 22
            weight: 600
        }
    }

    // The date scrubber: shown while the grid moves and for a moment after;
    // dragging it goes through the whole library, a month at a time.
    Item {
        id: scrubber
        objectName: "scrubber"
        property bool held: area.pressed
        property real fraction: list.contentHeight > list.height
                                ? Math.max(0, Math.min(1, (list.contentY - list.originY) / (list.contentHeight - list.height)))
                                : 0
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.topMargin: 52
        anchors.bottomMargin: 96
        width: 44
        visible: list.contentHeight > 2 * list.height && (list.moving || held || linger.running)
        onVisibleChanged: if (!visible) linger.stop()

        Timer {
            id: linger
            interval: 1500
        }
        Connections {
            target: list
            function onMovingChanged() { if (!list.moving) linger.restart() }
        }

        Rectangle {
            id: handle
            anchors.right: parent.right
            anchors.rightMargin: 4
            y: scrubber.fraction * (scrubber.height - height)
            width: 28
            height: 40
            radius: 14
            color: Theme.colours.pillDark
            Icon {
                anchors.centerIn: parent
                rotation: 90
                name: "transfer"
                colour: Theme.colours.onDark
                size: 14
            }
        }
        Rectangle {
            objectName: "scrubMonth"
            visible: scrubber.held
            anchors.right: handle.left
            anchors.rightMargin: 8
            anchors.verticalCenter: handle.verticalCenter
            width: monthText.implicitWidth + 24
            height: 32
            radius: 16
            color: Theme.colours.pillDark
            LumenvaleText {
                id: monthText
                anchors.centerIn: parent
                text: tab.photos.monthOf(tab.topRow)
                color: Theme.colours.onDark
                size: 13
                lineHeightPoints: 18
                weight: 600
                wrapMode: Text.NoWrap
            }
        }
        MouseArea {
            id: area
            anchors.fill: parent
            preventStealing: true
            onPressed: mouse => { tab.photos.scrubbed(); scrub(mouse.y) }
            onPositionChanged: mouse => { if (pressed) scrub(mouse.y) }
            function scrub(y) {
                const row = tab.photos.rowAt(y / height)
                if (row >= 0) list.positionViewAtIndex(row, ListView.Beginning)
            }
        }
    }
}
