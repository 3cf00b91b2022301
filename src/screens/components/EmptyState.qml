// What a page shows when it has nothing to show: a picture, a title, what
// to do about it, and the action that does it (none when `actionText` is
// empty). The title's objectName is `titleName`, for the page's tests; its
// last two words stay together, so that no word stands alone on its last
// line.
import QtQuick
import Lumenvale.Core

Column {
    id: empty
    property string icon: "image"
    property string title: ""
    property string body: ""
    property string actionText: ""
    property string titleName: "emptyTitle"
    signal action()

    spacing: 12
    topPadding: 16
    bottomPadding: 16

    IconWell {
        anchors.horizontalCenter: parent.horizontalCenter
        icon: empty.icon
        size: 72
        iconSize: 32
        radius: 36
        ground: Theme.colours.limeSoft
        ink: Theme.colours.limeStrong
    }
    LumenvaleText {
        objectName: empty.titleName
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        text: {
            const at = empty.title.lastIndexOf(" ")
            return at > 0 ? empty.title.substring(0, at) + "\u00A0" + empty.title.substring(at + 1) : empty.title
        }
        size: 17
        lineHeightPoints: 22
        weight: 600
    }
    LumenvaleText {
        width: parent.width
        visible: text.length > 0
        horizontalAlignment: Text.AlignHCenter
        text: empty.body
        color: Theme.colours.ink2
        size: 13
        lineHeightPoints: 18
    }
    LumenvaleButton {
        objectName: "emptyAction"
        anchors.horizontalCenter: parent.horizontalCenter
        visible: empty.actionText.length > 0
        text: empty.actionText
        iconName: "image"
        variant: "dark"
        onClicked: empty.action()
    }
}
