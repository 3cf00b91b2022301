// The library's folders: the chooser opens where the library is and takes
// the folder picked, else the folder the owner is in; the Settings
// tab lists the served folders and removes any but the last.
import QtQuick
import QtTest
import Lumenvale.Core
import "../../../src/screens/qml"

Item {
    id: root
    width: 390
    height: 844

    QtObject {
        id: fakeHub
        property bool allowDelete: false
        property int copiesBeforeFree: 1
        property string theme: "system"
    }

    Component {
        id: chooserComponent
        // Opens on this test's own folder, which holds one folder: qml.
        FolderChooser { anchors.fill: parent; startFolder: Qt.resolvedUrl("..") }
    }
    Component {
        id: settingsComponent
        SettingsTab { anchors.fill: parent; hub: fakeHub; access: "full" }
    }

    TestCase {
        name: "Folders"
        when: windowShown

        function init() {
            failOnWarning(/.?/)
        }

        function test_the_chooser_takes_the_folder_picked_or_the_one_the_owner_is_in() {
            const chooser = createTemporaryObject(chooserComponent, root)
            const taken = []
            const here = String(Qt.resolvedUrl("..")).replace(/\/$/, "")
            chooser.chosen.connect((folder, more) => taken.push([String(folder), more]))
            const use = findChild(chooser, "use")
            const list = findChild(chooser, "subFolders")

            chooser.choose(true)
            verify(chooser.visible)
            tryCompare(list, "count", 1)
            waitForRendering(chooser)
            compare(findChild(chooser, "folderName").text, "screens")
            compare(use.text, "Use “screens”")
            mouseClick(use)
            compare(taken, [[here, true]])
            verify(!chooser.visible)

            // Picked without opening: "Use" names it and takes it.
            chooser.choose(false)
            tryCompare(list, "count", 1)
            waitForRendering(chooser)
            mouseClick(findChild(findChild(chooser, "subFolder-0"), "pick"))
            compare(use.text, "Use “qml”")
            mouseClick(use)
            compare(taken[1], [here + "/qml", false])

            // Opened: a folder with no folders inside can still be used.
            chooser.choose(false)
            tryCompare(list, "count", 1)
            waitForRendering(chooser)
            mouseClick(findChild(chooser, "subFolder-0"))
            tryCompare(findChild(chooser, "emptyLine"), "visible", true)
            compare(findChild(chooser, "emptyLine").text,
                    "No folders inside. Use this one to serve the photos in it.")
            verify(use.enabled)
            compare(use.text, "Use “qml”")
            // Up again, then Escape keeps what was served, and the
            // keyboard goes back where it was.
            mouseClick(findChild(chooser, "up"))
            tryCompare(list, "count", 1)
            keyClick(Qt.Key_Escape)
            verify(!chooser.visible)
            compare(taken.length, 2)

            const before = createTemporaryQmlObject("import QtQuick; Item { focus: true }", root)
            before.forceActiveFocus()
            chooser.choose(false)
            verify(list.activeFocus)
            keyClick(Qt.Key_Escape)
            verify(before.activeFocus)
        }

        function test_the_keyboard_opens_picks_and_goes_up() {
            const chooser = createTemporaryObject(chooserComponent, root)
            const list = findChild(chooser, "subFolders")
            chooser.choose(false)
            tryCompare(list, "count", 1)
            verify(list.activeFocus)
            keyClick(Qt.Key_Space)
            compare(findChild(chooser, "use").text, "Use “qml”")
            keyClick(Qt.Key_Return)
            tryCompare(findChild(chooser, "folderName"), "text", "qml")
            keyClick(Qt.Key_Backspace)
            tryCompare(findChild(chooser, "folderName"), "text", "screens")
            // "Use" waits for the listing.
            tryCompare(list, "count", 1)
            tryCompare(findChild(chooser, "use"), "enabled", true)
            // Tab goes round the chooser's own controls.
            const inside = item => {
                for (let up = item; up; up = up.parent) {
                    if (up === chooser) return true
                }
                return false
            }
            const reached = new Set()
            for (let i = 0; i < 6; ++i) {
                keyClick(Qt.Key_Tab)
                verify(inside(chooser.Window.activeFocusItem))
                reached.add(chooser.Window.activeFocusItem.objectName)
            }
            verify(reached.has("use"))
            verify(reached.has("cancel"))
        }

        function test_settings_lists_the_folders_and_keeps_the_last() {
            const tab = createTemporaryObject(settingsComponent, root,
                                              { folders: ["/home/maya/Pictures", "/media/card/DCIM"] })
            const removed = []
            let adding = 0
            tab.removeFolder.connect(folder => removed.push(folder))
            tab.addFolder.connect(() => ++adding)
            waitForRendering(tab)
            compare(findChild(findChild(tab, "folder-0"), "folderName").text, "/home/maya/Pictures")
            compare(findChild(findChild(tab, "folder-1"), "folderName").text, "/media/card/DCIM")
            compare(findChild(tab, "lastFolder").visible, false)
            mouseClick(findChild(findChild(tab, "folder-1"), "removeFolder"))
            compare(removed, ["/media/card/DCIM"])
            mouseClick(findChild(tab, "addFolder"))
            compare(adding, 1)

            tab.folders = ["/home/maya/Pictures"]
            compare(findChild(findChild(tab, "folder-0"), "removeFolder").visible, false)
            compare(findChild(tab, "lastFolder").visible, true)
            compare(findChild(tab, "lastFolder").text,
                    "This device serves at least one folder. To serve another instead, choose again.")
        }
    }
}
