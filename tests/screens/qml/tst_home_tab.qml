// The Home tab bound to stand-ins for the hub and its view state: counters
// as given, notices in order with their actions, address rows that show
// their copied state, and the keep-open reminder only while a laptop is
// present.
import QtQuick
import QtTest
import Lumenvale.Core
import "../../../src/screens/qml"

Item {
    id: root
    width: 390
    height: 844

    SampleHub {
        id: fakeHub
        hero: ({ case: "waiting", code: "ABCD-EFGH", secondsLeft: 200, fraction: 0.66, countdown: "3:20" })
        lateDeleted: 2
        // Counts go through the hub's format: marked, to see that they do.
        function formatCount(n) { return "#" + n }
    }
    SampleHome {
        id: fakeHome
        onPhone: "\u2013"
        safe: "\u2013"
        notSafe: "\u2013"
        counted: false
        safeCount: 0
        allCount: 0
        // The home model looks the file under way up off the main thread.
        currentName: fakeHub.currentAsset.length > 0 ? "IMG_" + fakeHub.currentAsset + ".JPG" : ""
        currentDetail: fakeHub.currentAsset.length > 0 ? "20 KB \u00B7 May 1, 2024" : ""
        codeFirst: "ABCD"
        codeSecond: "EFGH"
        notices: [{ key: "access.limited", tone: "warn", icon: "info", action: "access.choose" },
                  { key: "delete.late", tone: "info", icon: "info", action: "delete.late.ok" }]
        addressRows: [{ text: "192.168.1.5:41820", interface: "wlan0" }, { text: "10.0.0.2:41820", interface: "eth0" }]
    }
    Component { id: tabComponent; HomeTab { anchors.fill: parent; hub: fakeHub; home: fakeHome } }
    Component { id: phone; Item { height: 844 } }

    TestCase {
        name: "HomeTab"
        when: windowShown

        function init() {
            failOnWarning(/.?/)
        }

        // Long counts stay inside their cards on the narrowest phone, in
        // both themes.
        function test_counters_fit_data() {
            const rows = []
            for (const theme of ["light", "dark"]) {
                for (const width of [320, 360, 390]) {
                    for (const value of ["10,000", "9,999,999"]) {
                        rows.push({ tag: theme + " " + width + " " + value, theme: theme, width: width, value: value })
                    }
                }
            }
            return rows
        }
        function test_counters_fit(data) {
            Theme.choice = data.theme
            fakeHome.onPhone = data.value
            fakeHome.safe = data.value
            fakeHome.notSafe = data.value
            const screen = createTemporaryObject(phone, root, { width: data.width })
            const tab = tabComponent.createObject(screen)
            waitForRendering(tab)
            const counters = findChild(tab, "counters")
            const cards = []
            for (let i = 0; i < counters.children.length; ++i) {
                if (counters.children[i].modelData !== undefined) cards.push(counters.children[i])
            }
            compare(cards.length, 3)
            for (const card of cards) {
                const value = findChild(card, "counterValue")
                compare(value.text, data.value)
                const left = value.mapToItem(screen, 0, 0).x
                const cardBox = card.mapToItem(screen, 0, 0)
                verify(cardBox.x >= 0 && cardBox.x + card.width <= data.width,
                       "the card at " + cardBox.x + " runs off the screen")
                // The drawn text, not its box, stays inside the card's padding.
                verify(value.contentWidth <= value.width + 0.5, value.contentWidth + " > " + value.width)
                verify(left >= cardBox.x + 15.5 && left + value.contentWidth <= cardBox.x + card.width - 15.5,
                       data.value + " runs past its card")
                verify(value.fontInfo.pixelSize >= 11, "shrunk to " + value.fontInfo.pixelSize)
            }
            Theme.choice = "light"
            fakeHome.onPhone = "\u2013"
            fakeHome.safe = "\u2013"
            fakeHome.notSafe = "\u2013"
            fakeHome.shownCalls = 0
        }

        // An empty library: a picture, what to do, and the way to do it.
        function test_an_empty_library_says_what_to_do() {
            const tab = createTemporaryObject(tabComponent, root)
            const empty = findChild(tab, "emptyLibrary")
            compare(empty.visible, false)
            fakeHome.counted = true
            fakeHome.allCount = 0
            verify(empty.visible)
            compare(findChild(empty, "emptyTitle").text, "No photos here to copy\u00A0yet")
            let chose = 0
            tab.chooseMore.connect(() => ++chose)
            mouseClick(findChild(empty, "emptyAction"))
            compare(chose, 1)
            fakeHome.counted = false
        }

        function test_home_tab() {
            const tab = createTemporaryObject(tabComponent, root)
            compare(fakeHome.shownCalls, 1)
            // Notices in their order, with their texts and actions.
            const notices = findChild(tab, "notices")
            compare(notices.count, 2)
            compare(notices.itemAt(0).title, "Some folders cannot be read")
            compare(notices.itemAt(1).message, "2 photos and videos were deleted after the laptop stopped waiting.")
            let chose = 0
            tab.chooseMore.connect(() => ++chose)
            notices.itemAt(0).action()
            notices.itemAt(1).action()
            compare(chose, 1)
            compare(fakeHub.calls, ["dismissLateDeleted"])
            // Not present: no reminder to keep the app open.
            verify(!findChild(tab, "keepOpen").visible)
            fakeHub.hero = { case: "connected", laptop: "Desk" }
            verify(findChild(tab, "keepOpen").visible)
            compare(findChild(tab, "hero").safeText, "#0")  // counts go through the owner's format
            // The file under way, by its name.
            fakeHub.hero = { case: "sending", laptop: "Desk", files: 1, bytes: 10, bytesPerSecond: 5 }
            fakeHub.currentAsset = "7"
            verify(findChild(tab, "current").visible)
            compare(findChild(tab, "currentName").text, "IMG_7.JPG")
            compare(findChild(tab, "currentDetail").text, "20 KB \u00B7 May 1, 2024")
            fakeHub.currentAsset = ""
            verify(!findChild(tab, "current").visible)
            fakeHub.hero = { case: "noNetwork" }
            verify(!findChild(tab, "keepOpen").visible)
            // Copying a row marks that row only.
            const first = findChild(tab, "copy0"), second = findChild(tab, "copy1")
            compare(first.text, "Copy")
            compare(first.iconName, "copy")
            mouseClick(second)
            compare(fakeHome.copies, ["10.0.0.2:41820"])
            compare(second.text, "Copied")
            compare(second.iconName, "check")
            compare(first.text, "Copy")
            // A laptop that just paired is confirmed by name until the
            // owner has seen it.
            const before = fakeHome.notices
            fakeHub.newPairing = "Maya's MacBook"
            fakeHome.notices = [{ key: "pair.done", tone: "success", icon: "check", action: "pair.done.ok" }]
            compare(notices.itemAt(0).title, "Maya's MacBook is paired")
            compare(notices.itemAt(0).message, "It can copy your photos and videos whenever it is on this network.")
            compare(notices.itemAt(0).actionText, "OK")
            notices.itemAt(0).action()
            compare(fakeHub.calls, ["dismissLateDeleted", "dismissNewPairing"])
            compare(fakeHub.newPairing, "")
            compare(notices.itemAt(0).title, "A new laptop is paired")  // one that paired without a name
            fakeHome.notices = before
            let settings = 0
            tab.settings.connect(() => ++settings)
            const settingsButton = findChild(tab, "settingsButton")
            compare(settingsButton.iconName, "gear")  // the header's button carries its gear
            mouseClick(settingsButton)
            compare(settings, 1)
        }
    }
}
