// One asset on the whole screen: the picture, a way back, when it was
// taken, its size, and which laptops hold it safely, each with the day it
// copied it. `asset` is the Photos model's description of it: {id, date,
// file, width, height, safeOn, holders, safe, copies, gone}; it counts as safe
// once `copies` laptops hold it. Once it is gone from the library the card
// says so until the model closes the viewer. Escape and Back close it; the
// arrow keys ask for the photo before or after. On a phone on its side
// (`sideways`) the photo fills the screen and the lines stand at its right
// edge; a tap on the photo hides them, and the next brings them back. The
// picture is asked at `px`, the pixels it is drawn at; a small one shows
// while it comes.
import QtQuick
import Lumenvale.Core
import "../components"

Rectangle {
    id: viewer
    required property var asset
    property bool sideways: false
    property bool linesShown: true
    property int px: 1024
    signal close()
    signal step(int by)

    readonly property bool gone: asset && asset.gone === true
    readonly property var names: asset && asset.safeOn && !gone ? asset.safeOn : []
    readonly property var holders: asset && asset.holders && !gone ? asset.holders : []
    readonly property bool safe: !gone && asset && asset.safe === true
    readonly property int copies: asset && asset.copies ? asset.copies : 1
    readonly property bool sized: asset && asset.width >= 1 && asset.height >= 1

    color: Theme.colours.black
    focus: true
    Component.onCompleted: forceActiveFocus()
    Keys.onEscapePressed: viewer.close()
    Keys.onBackPressed: viewer.close()
    Keys.onLeftPressed: viewer.step(-1)
    Keys.onRightPressed: viewer.step(1)

    Image {
        objectName: "preview"
        anchors.fill: picture
        visible: picture.status !== Image.Ready
        source: viewer.asset && viewer.asset.id ? "image://thumb/" + viewer.asset.id + "/256" : ""
        sourceSize.width: 256
        sourceSize.height: 256
        fillMode: Image.PreserveAspectFit
        asynchronous: true
        smooth: true
    }
    Image {
        id: picture
        objectName: "picture"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: viewer.sideways ? parent.bottom : details.top
        anchors.bottomMargin: viewer.sideways ? 0 : 16
        source: viewer.asset && viewer.asset.id ? "image://thumb/" + viewer.asset.id + "/" + viewer.px : ""
        sourceSize.width: viewer.px
        sourceSize.height: viewer.px
        fillMode: Image.PreserveAspectFit
        asynchronous: true
        // One picture at a time: the one stepped away from is not kept.
        cache: false
        TapHandler {
            enabled: viewer.sideways
            onTapped: viewer.linesShown = !viewer.linesShown
        }
    }
    // Under the lines at the side, so that white text stays readable on
    // the brightest photo.
    Rectangle {
        anchors.fill: parent
        visible: viewer.sideways && viewer.linesShown
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0.35; color: "#00000000" }
            GradientStop { position: 1; color: "#B3000000" }
        }
    }

    RoundButton {
        objectName: "back"
        x: 16
        y: 16
        iconName: "back"
        label: qsTrId("photos.back")
        ground: "#66000000"
        ink: Theme.colours.white
        onClicked: viewer.close()
    }

    Column {
        id: details
        objectName: "details"
        x: viewer.sideways ? parent.width - width - 16 : 16
        width: viewer.sideways ? Math.min(340, parent.width * 0.45) : parent.width - 32
        anchors.bottom: parent.bottom
        anchors.bottomMargin: viewer.sideways ? 16 : 24
        spacing: viewer.sideways ? 8 : 12
        visible: !viewer.sideways || viewer.linesShown

        LumenvaleText {
            objectName: "dateLine"
            width: parent.width
            text: viewer.asset && viewer.asset.date ? viewer.asset.date : ""
            color: Theme.colours.white
            size: 17
            lineHeightPoints: 22
            weight: 500
        }
        LumenvaleText {
            objectName: "fileLine"
            width: parent.width
            visible: text.length > 0
            text: viewer.asset && viewer.asset.file ? viewer.asset.file : ""
            color: "#B3FFFFFF"
            size: 13
            lineHeightPoints: 18
            wrapMode: Text.NoWrap
            elide: Text.ElideMiddle
        }
        LumenvaleText {
            objectName: "sizeLine"
            width: parent.width
            visible: viewer.sized
            text: viewer.sized ? qsTrId("photo.size").arg(viewer.asset.width).arg(viewer.asset.height) : ""
            color: "#B3FFFFFF"
            size: 13
            lineHeightPoints: 18
        }
        LumenvaleCard {
            objectName: "safeCard"
            width: parent.width
            tone: viewer.safe ? "safe" : "surface"
            Row {
                width: parent.width
                spacing: 12
                IconWell {
                    icon: viewer.safe ? "shield" : viewer.gone ? "alert" : "info"
                    ground: viewer.safe ? Theme.colours.lime : Theme.colours.surface2
                    ink: viewer.safe ? Theme.colours.onLime : Theme.colours.ink
                    size: 40
                    iconSize: 20
                }
                Column {
                    width: parent.width - 52
                    spacing: 4
                    anchors.verticalCenter: parent.verticalCenter
                    LumenvaleText {
                        objectName: "safeTitle"
                        width: parent.width
                        text: viewer.gone ? qsTrId("photo.gone.title")
                            : viewer.safe ? (viewer.copies > 1 ? qsTrId("photo.safe.title.copies").arg(viewer.copies)
                                                               : qsTrId("photo.safe.title"))
                            : viewer.names.length > 0 ? qsTrId("photo.some.title").arg(viewer.names.length).arg(viewer.copies)
                            : qsTrId("photo.not.title")
                        color: Theme.colours.ink
                        size: 15
                        lineHeightPoints: 20
                        weight: 600
                    }
                    LumenvaleText {
                        objectName: "safeBody"
                        width: parent.width
                        text: viewer.gone ? qsTrId("photo.gone.body")
                            : viewer.safe ? qsTrId("photo.safe.body").arg(viewer.names.join(", "))
                            : viewer.names.length > 0 ? Words.counted("photo.some.body", viewer.copies)
                            : qsTrId("photo.not.body")
                        color: Theme.colours.ink2
                        size: 13
                        lineHeightPoints: 18
                    }
                }
            }
            // Who holds it, one laptop a line, with the day each copied it.
            Repeater {
                objectName: "holders"
                model: viewer.holders
                delegate: Item {
                    id: holderRow
                    required property var modelData
                    required property int index
                    objectName: "holder-" + index
                    width: parent.width
                    height: Math.max(holderName.height, copiedDay.height)
                    LumenvaleText {
                        id: holderName
                        objectName: "holderName"
                        anchors.left: parent.left
                        anchors.right: copiedDay.left
                        anchors.rightMargin: 12
                        text: holderRow.modelData.name
                        color: Theme.colours.ink
                        size: 13
                        lineHeightPoints: 18
                        weight: 500
                        wrapMode: Text.NoWrap
                        elide: Text.ElideRight
                    }
                    LumenvaleText {
                        id: copiedDay
                        objectName: "copiedDay"
                        anchors.right: parent.right
                        text: holderRow.modelData.copied ? qsTrId("photo.holder.copied").arg(holderRow.modelData.copied) : ""
                        color: Theme.colours.ink2
                        size: 13
                        lineHeightPoints: 18
                        wrapMode: Text.NoWrap
                    }
                }
            }
        }
    }
}
