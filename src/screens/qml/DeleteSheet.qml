// The question a laptop's delete request puts to the owner: who asks, how
// many, the first pictures, when they were taken, what a yes frees, and the
// two answers, which stay in sight while the rest scrolls. Once the
// question ends the sheet says how (`stage` "moving" or "told") until the
// owner has read it. `sheet` is the delete sheet's model: its texts and
// stage, `answer(yes)` and `close()`.
import QtQuick
import Lumenvale.Core
import "../components"

BrandSheet {
    id: root
    required property var sheet
    readonly property bool asking: root.sheet.stage === "asking"
    // The question's answers stay laid out while the sheet is hidden, so
    // that the next question finds them in place at once.
    readonly property bool answering: root.asking || root.sheet.stage === ""
    // The owner's answers, as given (the model is told them too).
    signal yes()
    signal no()

    // A stray tap beside the sheet answers nothing; Escape and Back keep
    // the photos, as "Keep them" does, or close what the sheet told.
    scrimDismisses: false
    onDismiss: root.asking ? root.no() : root.sheet.close()
    onYes: root.sheet.answer(true)
    onNo: root.sheet.answer(false)

    Tag {
        objectName: "from"
        text: root.sheet.fromText
        tone: "dark"
        icon: "laptop"
    }
    LumenvaleText {
        objectName: "title"
        width: parent.width
        text: root.asking ? root.sheet.title : root.sheet.toldTitle
        size: 24
        lineHeightPoints: 30
        weight: 600
    }
    LumenvaleText {
        objectName: "body"
        width: parent.width
        visible: text.length > 0
        text: root.asking ? root.sheet.body : root.sheet.toldBody
        color: Theme.colours.ink2
        size: 15
        lineHeightPoints: 21
    }
    ListView {
        objectName: "strip"
        width: parent.width
        height: 56
        orientation: ListView.Horizontal
        spacing: 4
        clip: true
        interactive: contentWidth > width
        model: root.sheet.thumbIds
        delegate: Rectangle {
            required property string modelData
            width: 56
            height: 56
            radius: 8
            color: Theme.colours.surface2
            RoundedPicture {
                anchors.fill: parent
                assetId: parent.modelData
                px: 160
                radius: parent.radius
            }
        }
    }
    Row {
        objectName: "dates"
        visible: root.asking && root.sheet.dateLine.length > 0
        spacing: 8
        Icon {
            anchors.verticalCenter: parent.verticalCenter
            name: "shield"
            colour: Theme.colours.ink2
            size: 16
        }
        LumenvaleText {
            objectName: "dateLine"
            anchors.verticalCenter: parent.verticalCenter
            text: root.sheet.dateLine
            color: Theme.colours.ink2
            size: 13
            lineHeightPoints: 18
        }
    }
    LumenvaleText {
        objectName: "frees"
        width: parent.width
        visible: root.asking && text.length > 0
        text: root.sheet.frees
        color: Theme.colours.ink
        size: 15
        lineHeightPoints: 21
        weight: 500
    }
    LumenvaleText {
        width: parent.width
        visible: root.asking
        text: qsTrId("delete.ask.next")
        color: Theme.colours.muted
        size: 13
        lineHeightPoints: 18
    }
    LiveBar {
        objectName: "moving"
        width: parent.width
        visible: root.sheet.stage === "moving"
    }

    answers: [
        LumenvaleButton {
            objectName: "confirm"
            width: root.answerWidth
            visible: root.answering
            variant: "danger"
            text: root.sheet.confirm
            onClicked: root.yes()
        },
        LumenvaleButton {
            objectName: "keep"
            width: root.answerWidth
            visible: root.answering
            variant: "ghost"
            text: root.sheet.keep
            onClicked: root.no()
        },
        LumenvaleButton {
            objectName: "toldOk"
            width: root.answerWidth
            visible: root.sheet.stage === "told"
            variant: "dark"
            text: qsTrId("delete.told.ok")
            onClicked: root.sheet.close()
        }
    ]
}
