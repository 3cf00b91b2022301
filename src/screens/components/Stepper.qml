// A small whole number the owner steps between `from` and `to`: its label
// and the number with a button either side on one row, and below them one
// line that says what the number means. `stepped(value)` tells a change;
// the owner of the value sets it.
import QtQuick
import Lumenvale.Core

Item {
    id: control
    property int value: 1
    property int from: 1
    property int to: 5
    property string label: ""
    property string description: ""
    property string fewerLabel: ""  // the buttons, for those who cannot see them
    property string moreLabel: ""
    signal stepped(int value)

    implicitWidth: 300
    implicitHeight: column.implicitHeight

    Column {
        id: column
        width: parent.width
        spacing: 4
        Item {
            width: parent.width
            height: Math.max(44, title.height)  // 44: a finger's reach
            LumenvaleText {
                id: title
                anchors.left: parent.left
                anchors.right: buttons.left
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                text: control.label
                size: 15
                lineHeightPoints: 20
                weight: 500
            }
            Row {
                id: buttons
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                RoundButton {
                    objectName: "fewer"
                    iconName: "fewer"
                    label: control.fewerLabel
                    ground: Theme.colours.surface2
                    enabled: control.value > control.from
                    onClicked: control.stepped(control.value - 1)
                }
                LumenvaleText {
                    objectName: "value"
                    width: 32
                    anchors.verticalCenter: parent.verticalCenter
                    horizontalAlignment: Text.AlignHCenter
                    text: String(control.value)
                    size: 17
                    lineHeightPoints: 22
                    weight: 600
                    wrapMode: Text.NoWrap
                    Accessible.name: control.label + " " + text
                }
                RoundButton {
                    objectName: "more"
                    iconName: "more"
                    label: control.moreLabel
                    ground: Theme.colours.surface2
                    enabled: control.value < control.to
                    onClicked: control.stepped(control.value + 1)
                }
            }
        }
        LumenvaleText {
            objectName: "description"
            width: parent.width
            visible: control.description.length > 0
            text: control.description
            color: Theme.colours.muted
            size: 13
            lineHeightPoints: 18
        }
    }
}
