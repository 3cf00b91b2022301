// Round buttons and the sheet that rises over a scrim, which keeps the
// keyboard while it is open.
import QtQuick
import QtTest
import Lumenvale.Core
import "../../../src/screens/components"

Item {
    id: root
    width: 390
    height: 844

    Component { id: roundComponent; RoundButton { iconName: "gear"; label: "Settings" } }
    Component {
        id: sheetComponent
        BrandSheet {
            LumenvaleText { text: "Forget this laptop?" }
            LumenvaleButton { objectName: "inside"; text: "Forget"; variant: "danger" }
        }
    }

    // A page with controls of its own under an open sheet.
    Component {
        id: pageUnderSheet
        Item {
            id: page
            anchors.fill: parent
            property var told: []
            Column {
                LumenvaleButton { objectName: "behind"; text: "Settings"; onClicked: page.told.push("behind") }
                LumenvaleSwitch { objectName: "behindSwitch"; label: "Allow"; onToggled: page.told.push("switch") }
            }
            BrandSheet {
                objectName: "sheet"
                LumenvaleButton {
                    objectName: "first"
                    text: "Move to the Trash"
                    variant: "danger"
                    onClicked: page.told.push("first")
                }
                LumenvaleButton { objectName: "second"; text: "Keep them"; variant: "ghost" }
            }
        }
    }

    TestCase {
        name: "Sheets"
        when: windowShown

        function init() {
            failOnWarning(/.?/)
        }

        function test_round_button() {
            const button = createTemporaryObject(roundComponent, root)
            compare(button.width, 44)
            compare(button.background.radius, 22)
            compare(button.Accessible.name, "Settings")
            let clicks = 0
            button.clicked.connect(() => ++clicks)
            mouseClick(button)
            compare(clicks, 1)
        }

        function inside(item, sheet) {
            for (let up = item; up; up = up.parent) {
                if (up === sheet) return true
            }
            return false
        }

        // Tab and Shift+Tab go round the sheet's own controls; the page
        // behind the scrim never gets the keyboard.
        function test_sheet_keeps_the_keyboard() {
            const page = createTemporaryObject(pageUnderSheet, root)
            const sheet = findChild(page, "sheet")
            findChild(page, "behind").forceActiveFocus()
            sheet.visible = false
            sheet.visible = true  // opened over a focused page
            const seen = []
            wait(20)  // the focus comes back once the change under way ends
            for (let i = 0; i < 6; ++i) {
                keyClick(Qt.Key_Tab)
                wait(20)
                const focused = root.Window.activeFocusItem
                verify(inside(focused, sheet), "Tab " + i + " left the sheet for " + focused)
                seen.push(focused.objectName)
            }
            compare(seen, ["first", "second", "first", "second", "first", "second"])
            for (let i = 0; i < 3; ++i) {
                keyClick(Qt.Key_Backtab)
                wait(20)
                verify(inside(root.Window.activeFocusItem, sheet), "Shift+Tab " + i + " left the sheet")
            }
            compare(root.Window.activeFocusItem.objectName, "first")
            keyClick(Qt.Key_Return)
            keyClick(Qt.Key_Space)
            compare(page.told, ["first", "first"])
        }

        function test_sheet_dismisses_from_the_scrim_only() {
            const sheet = createTemporaryObject(sheetComponent, root)
            const panel = findChild(sheet, "panel")
            verify(panel.height < root.height)
            compare(panel.y + panel.height, root.height)  // sits on the bottom edge
            let dismissed = 0
            sheet.dismiss.connect(() => ++dismissed)
            mouseClick(panel, panel.width / 2, 20)
            compare(dismissed, 0)
            mouseClick(sheet, root.width / 2, 10)  // the scrim above the panel
            compare(dismissed, 1)
            let forgot = 0
            findChild(sheet, "inside").clicked.connect(() => ++forgot)
            mouseClick(findChild(sheet, "inside"))
            compare(forgot, 1)
            compare(dismissed, 1)
        }
    }
}
