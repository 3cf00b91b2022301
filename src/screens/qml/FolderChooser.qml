// The folder chooser that stands for the phone's photo permission: a whole
// screen in the app's own look. It opens where the library is (or in the
// pictures folder), never in the process's working folder. A tap on a
// folder opens it; its round button picks it without opening it. "Use"
// takes the folder picked, else the one the owner is in, even one with no
// folders inside: the button names which. Escape and the cross keep what
// was served; Backspace goes up one folder.
import QtQuick
import Lumenvale.Core
import "../components"

FocusScope {
    id: chooser
    // startFolder is where the chooser opens (the root's chooserStart).
    required property url startFolder
    property bool more: false
    // chosen: the owner took `folder`, beside the others when `more`.
    signal chosen(url folder, bool more)

    visible: false
    // The list's ring shows once the keyboard is used, not for a tap.
    property bool keyed: false
    property bool opening: false
    // What had the keyboard when the chooser opened gets it back after.
    property Item returnTo: null
    Keys.onEscapePressed: chooser.cancel()
    Keys.onBackPressed: chooser.cancel()

    function choose(adding) {
        more = adding
        keyed = false
        returnTo = Window.activeFocusItem
        browser.open(startFolder)
        visible = true
        opening = true
        list.forceActiveFocus()
        opening = false
    }
    function close() {
        visible = false
        // Once hidden, the screen behind is enabled again and can take it.
        if (returnTo) returnTo.forceActiveFocus()
        returnTo = null
    }
    function cancel() {
        close()
    }
    function use() {
        if (!browser.canChoose) return
        close()
        chosen(browser.choiceUrl, more)
    }

    FolderBrowser {
        id: browser
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.colours.bg
        // Taps on the chooser stay on the chooser.
        MouseArea {
            anchors.fill: parent
        }
    }

    Item {
        id: header
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: titles.height + 32

        RoundButton {
            objectName: "up"
            x: 12
            anchors.verticalCenter: titles.verticalCenter
            iconName: "back"
            label: qsTrId("folder.up")
            enabled: browser.canGoUp
            onClicked: browser.up()
        }
        Column {
            id: titles
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 68
            anchors.rightMargin: 68
            y: 16
            spacing: 2
            LumenvaleText {
                width: parent.width
                text: qsTrId("folder.choose")
                color: Theme.colours.muted
                size: 13
                lineHeightPoints: 18
                wrapMode: Text.NoWrap
                elide: Text.ElideRight
            }
            LumenvaleText {
                objectName: "folderName"
                width: parent.width
                text: browser.name
                size: 22
                lineHeightPoints: 28
                weight: 600
                wrapMode: Text.NoWrap
                elide: Text.ElideRight
            }
            LumenvaleText {
                objectName: "folderPath"
                width: parent.width
                text: browser.folder
                color: Theme.colours.muted
                size: 13
                lineHeightPoints: 18
                wrapMode: Text.NoWrap
                elide: Text.ElideMiddle
            }
        }
        RoundButton {
            objectName: "cancel"
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: titles.verticalCenter
            iconName: "close"
            label: qsTrId("folder.cancel")
            onClicked: chooser.cancel()
        }
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 1
            color: Theme.colours.line
        }
    }

    ListView {
        id: list
        objectName: "subFolders"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: header.bottom
        anchors.bottom: footer.top
        clip: true
        model: browser
        boundsBehavior: Flickable.StopAtBounds
        keyNavigationEnabled: true
        // Focused even when empty: Backspace still goes up from there.
        activeFocusOnTab: true
        // A new listing starts the keyboard on its first folder.
        onCountChanged: currentIndex = count > 0 ? 0 : -1
        Keys.onReturnPressed: browser.enter(currentIndex)
        Keys.onEnterPressed: browser.enter(currentIndex)
        Keys.onSpacePressed: browser.select(currentIndex)
        onActiveFocusChanged: if (activeFocus && !chooser.opening) chooser.keyed = true
        Keys.onPressed: event => {
            chooser.keyed = true
            if (event.key === Qt.Key_Backspace) {
                browser.up()
                event.accepted = true
            }
        }

        delegate: Rectangle {
            id: row
            required property int index
            required property string name
            required property bool readable
            objectName: "subFolder-" + index
            width: ListView.view.width
            height: 60
            color: browser.selected === index ? Theme.colours.surface2 : "transparent"
            opacity: readable ? 1 : 0.5
            Accessible.role: Accessible.ListItem
            Accessible.name: name

            FocusRing {
                shown: chooser.keyed && list.activeFocus && list.currentIndex === row.index
                anchors.margins: 2
            }
            MouseArea {
                anchors.fill: parent
                onClicked: {
                    list.currentIndex = row.index
                    browser.enter(row.index)
                }
            }
            IconWell {
                id: well
                x: 16
                anchors.verticalCenter: parent.verticalCenter
                icon: "folder"
                size: 36
                iconSize: 18
            }
            Column {
                anchors.left: well.right
                anchors.leftMargin: 12
                anchors.right: pick.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                LumenvaleText {
                    objectName: "subFolderName"
                    width: parent.width
                    text: row.name
                    size: 15
                    lineHeightPoints: 20
                    weight: 500
                    wrapMode: Text.NoWrap
                    elide: Text.ElideRight
                }
                LumenvaleText {
                    visible: !row.readable
                    width: parent.width
                    text: qsTrId("folder.cannotRead")
                    color: Theme.colours.muted
                    size: 13
                    lineHeightPoints: 18
                }
            }
            RoundButton {
                id: pick
                objectName: "pick"
                anchors.right: opener.left
                anchors.verticalCenter: parent.verticalCenter
                visible: row.readable
                iconName: browser.selected === row.index ? "safe" : "notSafe"
                label: qsTrId("folder.pick").arg(row.name)
                ground: "transparent"
                ink: browser.selected === row.index ? Theme.colours.limeStrong : Theme.colours.muted
                focusPolicy: Qt.NoFocus
                onClicked: browser.select(row.index)
            }
            Icon {
                id: opener
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                name: "open"
                colour: Theme.colours.muted
                size: 18
            }
        }

        LumenvaleText {
            objectName: "emptyLine"
            anchors.centerIn: parent
            width: parent.width - 64
            visible: !browser.loading && list.count === 0
            horizontalAlignment: Text.AlignHCenter
            text: qsTrId(browser.readable ? "folder.none" : "folder.unreadable")
            color: Theme.colours.muted
            size: 15
            lineHeightPoints: 22
        }
    }

    Rectangle {
        id: footer
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: useButton.height + 32
        color: Theme.colours.bg
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            height: 1
            color: Theme.colours.line
        }
        LumenvaleButton {
            id: useButton
            objectName: "use"
            x: 16
            y: 16
            width: parent.width - 32
            large: true
            text: qsTrId("folder.use").arg(browser.choiceName)
            enabled: browser.canChoose
            onClicked: chooser.use()
        }
    }
}
