// The Photos, Laptops and Settings tabs, the viewer, the delete sheet and
// the app frame that holds them. The Photos tab runs on a real model over
// sample assets; the hub is a stand-in that records what it is asked.
import QtQuick
import QtTest
import Lumenvale.Core
import "../../../src/screens/qml"

Item {
    id: root
    width: 390
    height: 844

    SampleHub { id: fakeHub }
    SampleHome { id: fakeHome }
    SampleDeleteSheet {
        id: sheetModel
        hub: fakeHub
        count: 40
        thumbIds: ["s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "s8", "s9", "s10", "s11"]
        fromText: "From Maya's MacBook"
    }

    Component { id: photosComponent; PhotosTab { anchors.fill: parent; hub: fakeHub } }
    Component { id: viewerComponent; Viewer { anchors.fill: parent } }
    Component { id: laptopsComponent; LaptopsTab { anchors.fill: parent; hub: fakeHub } }
    Component { id: settingsComponent; SettingsTab { anchors.fill: parent; hub: fakeHub; access: "full"; version: "2.3.4" } }
    Component { id: sheetComponent; DeleteSheet { sheet: sheetModel } }
    Component { id: sideways; Item { width: 720; height: 360 } }
    Component {
        id: frameComponent
        AppFrame { anchors.fill: parent; hub: fakeHub; home: fakeHome; deleteSheet: sheetModel }
    }

    function rowsOf(list) {
        const rows = []
        for (let i = 0; i < list.count; ++i) rows.push(list.itemAtIndex(i))
        return rows
    }

    TestCase {
        name: "Tabs"
        when: windowShown

        function init() {
            failOnWarning(/.?/)
            fakeHub.calls = []
            fakeHub.pairing = ({})
            fakeHub.laptopRows = []
            fakeHub.deleteAsk = ({})
            fakeHub.theme = "system"
            fakeHub.allowDelete = false
            fakeHub.copiesBeforeFree = 1
            sheetModel.count = 40
            sheetModel.dateLine = ""
            sheetModel.frees = ""
            sheetModel.toldTitle = ""
            sheetModel.toldBody = ""
            sheetModel.stage = Qt.binding(() => fakeHub.deleteAsk.id !== undefined ? "asking" : "")
        }

        function test_photos_grid_by_month_with_marks_and_badges() {
            const photos = samples.photos(1000, 2, -1)
            const tab = createTemporaryObject(photosComponent, root, { photos: photos })
            tryCompare(photos, "loaded", 300)
            tryCompare(photos, "counted", true)
            compare(photos.done, false)
            const grid = findChild(tab, "grid")
            tryVerify(() => grid.itemAtIndex(2) !== null)
            const first = grid.itemAtIndex(0)
            compare(first.kind, "month")
            compare(first.title, "June 2024")
            const tiles = grid.itemAtIndex(1).tiles
            compare(tiles.length, 3)
            compare(tiles[0].safe, true)   // every second one is safe
            compare(tiles[1].safe, false)
            compare(grid.itemAtIndex(2).tiles[0].badge, "1:15")  // position 3, a video of 75.4 s
            compare(findChild(tab, "summaryText").text, "500 of 1,000 are safe on a laptop")
            compare(findChild(tab, "percentText").text, "50% safe")
            compare(findChild(tab, "filter-notYet").text, "Not yet 500")

            let opened = -1
            tab.opened.connect(position => opened = position)
            waitForRendering(tab)
            mouseClick(grid, 16 + 10, grid.itemAtIndex(1).y - grid.contentY + 10)
            compare(opened, 0)
        }

        // An index, a delete and a laptop's report while the owner looks:
        // the grid, its counts and the open viewer follow, in place.
        function test_photos_follow_the_library_in_place() {
            const library = samples.library(600)
            const photos = library.photos
            const frame = createTemporaryObject(frameComponent, root, { photos: photos, tab: "photos" })
            tryCompare(photos, "loaded", 300)
            tryCompare(photos, "counted", true)
            tryVerify(() => findChild(frame, "filter-all") !== null)
            const grid = findChild(frame, "grid")
            waitForRendering(grid)
            grid.contentY = 2000
            waitForRendering(grid)
            const place = grid.contentY

            photos.view(40)
            const viewer = findChild(frame, "viewer")
            tryCompare(viewer, "active", true)
            compare(findChild(viewer.item, "safeTitle").text, "Not on a laptop yet")

            library.remove(1, 3)  // a delete near the top
            // The chips are made anew with their counts: looked up each time.
            const chip = name => { const found = findChild(frame, name); return found ? found.text : "" }
            tryVerify(() => chip("filter-all") === "All 597")
            // The count and the listing are read apart: either may come first.
            tryVerify(() => photos.asset(1).id === "sample4", 5000, "the grid still lists " + photos.asset(1).id)
            compare(grid.contentY, place)
            compare(viewer.item.asset.id, "sample40")

            library.setSafe("sample40")
            tryCompare(findChild(viewer.item, "safeTitle"), "text", "Safe on a laptop")
            tryVerify(() => chip("filter-notYet") === "Not yet 596")
            compare(grid.contentY, place)

            library.remove(37, 1)  // the photo on screen goes to the Trash
            tryCompare(findChild(viewer.item, "safeTitle"), "text", "No longer in the library")
            tryCompare(viewer, "active", false, 5000)
            compare(photos.viewed.id, undefined)

            library.remove(0, 600)  // everything
            tryVerify(() => chip("filter-all") === "All 0")
            tryCompare(grid, "count", 0)
            compare(findChild(frame, "emptyText").text, "No photos or videos in the chosen folders\u00A0yet.")
        }

        // Far down the grid the month stays at the top; closing the viewer
        // after a few steps finds the photo last viewed; the Photos tab
        // tapped again goes back to the top.
        function test_photos_grid_keeps_its_bearings() {
            const photos = samples.photos(1000, 2, -1)
            const frame = createTemporaryObject(frameComponent, root, { photos: photos, tab: "photos" })
            tryCompare(photos, "loaded", 300)
            const grid = findChild(frame, "grid")
            const sticky = findChild(frame, "stickyMonth")
            waitForRendering(grid)
            compare(sticky.visible, false)
            grid.contentY = 3000
            waitForRendering(grid)
            tryCompare(sticky, "visible", true)
            verify(sticky.children[0].text.length > 0)

            photos.view(10)
            photos.step(250)
            compare(photos.viewed.id, photos.asset(260).id)
            photos.closeViewer()
            const row = photos.rowOf(260)
            tryVerify(() => {
                const item = grid.itemAtIndex(row)
                return item !== null && item.y >= grid.contentY && item.y + item.height <= grid.contentY + grid.height
            })

            findChild(frame, "tabBar").chosen("photos")
            tryVerify(() => grid.atYBeginning)
            tryCompare(sticky, "visible", false)
        }

        // What one laptop alone holds is a filter of its own, with its count.
        function test_photos_filter_on_one_laptop_only() {
            const library = samples.library(50)
            const tab = createTemporaryObject(photosComponent, root, { photos: library.photos })
            tryCompare(library.photos, "counted", true)
            library.setSafe("sample3")
            library.setSafe("sample7")
            const chip = () => { const found = findChild(tab, "filter-onOne"); return found ? found.text : "" }
            tryVerify(() => chip() === "On one laptop 2")
            waitForRendering(tab)
            mouseClick(findChild(tab, "filter-onOne"))
            compare(library.photos.filter, "onOne")
            tryCompare(library.photos, "shownCount", 2)
        }

        function test_photos_filter_that_shows_nothing_says_so() {
            const photos = samples.photos(700, 0, -1)  // nothing safe
            const tab = createTemporaryObject(photosComponent, root, { photos: photos })
            tryCompare(photos, "counted", true)
            waitForRendering(tab)
            mouseClick(findChild(tab, "filter-safe"))
            compare(photos.filter, "safe")
            tryCompare(photos, "done", true)
            compare(photos.loaded, 700)
            const empty = findChild(tab, "emptyText")
            compare(empty.visible, true)
            compare(empty.text, "Nothing here under this\u00A0filter.")
        }

        function test_photos_empty_library_and_failed_load() {
            const none = createTemporaryObject(photosComponent, root, { photos: samples.photos(0, 0, -1) })
            tryCompare(none.photos, "done", true)
            // The last two words kept together: no word alone on a line.
            compare(findChild(none, "emptyText").text, "No photos or videos in the chosen folders\u00A0yet.")
            // With the way to add the folder that holds them.
            let chose = 0
            none.chooseMore.connect(() => ++chose)
            mouseClick(findChild(none, "emptyAction"))
            compare(chose, 1)
            none.destroy()
            const failing = samples.photos(1000, 0, 0)
            const tab = createTemporaryObject(photosComponent, root, { photos: failing })
            tryCompare(failing, "done", true)
            compare(failing.loaded, 0)
        }

        function test_viewer_lines_data() {
            return [
                { tag: "safe, sized", asset: { id: "s1", date: "Friday, June 28, 2024 \u00B7 4:28 PM", file: "IMG_0001.HEIC \u00B7 2.4 MB", width: 4032, height: 3024, safeOn: ["Maya's MacBook", "Studio"],
                                               holders: [{ name: "Maya's MacBook", copied: "Jun 28, 2024" }, { name: "Studio", copied: "" }], safe: true, copies: 1 },
                  size: "4032 × 3024", title: "Safe on a laptop", body: "Held by Maya's MacBook, Studio.",
                  rows: [["Maya's MacBook", "Copied Jun 28, 2024"], ["Studio", ""]] },
                { tag: "safe on both laptops asked for", asset: { id: "s4", date: "taken on a boat", width: 0, height: 0, safeOn: ["Studio", "Desk"],
                                                                  holders: [{ name: "Studio", copied: "May 3, 2024" }, { name: "Desk", copied: "May 4, 2024" }], safe: true, copies: 2 },
                  size: "", title: "Safe on 2 laptops", body: "Held by Studio, Desk.",
                  rows: [["Studio", "Copied May 3, 2024"], ["Desk", "Copied May 4, 2024"]] },
                { tag: "on one of the two laptops asked for", asset: { id: "s3", date: "taken on a boat", width: 4032, height: 3024, safeOn: ["Studio"],
                                                                      holders: [{ name: "Studio", copied: "May 3, 2024" }], safe: false, copies: 2 },
                  size: "4032 × 3024", title: "On 1 of 2 laptops", body: "It counts as safe, and may be freed, once 2 laptops hold it.",
                  rows: [["Studio", "Copied May 3, 2024"]] },
                { tag: "not safe, width 0", asset: { id: "s2", date: "taken on a boat", width: 0, height: 3024, safeOn: [], holders: [], safe: false, copies: 1 },
                  size: "", title: "Not on a laptop yet", body: "No paired laptop holds this one. Keep it here until one has copied it.", rows: [] }
            ]
        }
        function test_viewer_lines(data) {
            const viewer = createTemporaryObject(viewerComponent, root, { asset: data.asset })
            compare(findChild(viewer, "dateLine").text, data.asset.date)
            compare(findChild(viewer, "fileLine").visible, data.asset.file !== undefined)
            if (data.asset.file) compare(findChild(viewer, "fileLine").text, data.asset.file)
            compare(findChild(viewer, "sizeLine").visible, data.size.length > 0)
            if (data.size.length > 0) compare(findChild(viewer, "sizeLine").text, data.size)
            compare(findChild(viewer, "safeTitle").text, data.title)
            compare(findChild(viewer, "safeBody").text, data.body)
            compare(findChild(viewer, "holders").count, data.rows.length)
            for (let i = 0; i < data.rows.length; ++i) {
                const row = findChild(viewer, "holder-" + i)
                compare(findChild(row, "holderName").text, data.rows[i][0])
                compare(findChild(row, "copiedDay").text, data.rows[i][1])
                // Each line fits the card: a name never pushes the day out.
                verify(findChild(row, "copiedDay").x + findChild(row, "copiedDay").width <= row.width + 0.5)
            }
            let closed = 0
            viewer.close.connect(() => ++closed)
            mouseClick(findChild(viewer, "back"))
            compare(closed, 1)
            // And by keyboard: the arrows step, Escape closes.
            let steps = []
            viewer.step.connect(by => steps.push(by))
            keyClick(Qt.Key_Right)
            keyClick(Qt.Key_Left)
            compare(steps, [1, -1])
            keyClick(Qt.Key_Escape)
            compare(closed, 2)
        }

        function test_laptops_with_nothing_paired() {
            const tab = createTemporaryObject(laptopsComponent, root)
            compare(findChild(tab, "codeCard").visible, false)
            compare(findChild(tab, "none").visible, true)
            compare(findChild(tab, "none").text, "No laptop is paired yet.")
            compare(findChild(tab, "forgetSheet").visible, false)
        }

        function test_laptops_code_rows_and_forget() {
            fakeHub.pairing = { code: "K7QM-4TXP", first: "K7QM", second: "4TXP", left: "0:01" }
            fakeHub.laptopRows = [{ id: "l1", name: "Maya's MacBook", live: true, day: "May 3, 2024" },
                              { id: "l2", name: "Studio iMac", live: false, day: "Jan 14, 2024" }]
            const tab = createTemporaryObject(laptopsComponent, root)
            compare(findChild(tab, "codeCard").visible, true)
            compare(findChild(tab, "codeLeft").text, "Expires in 0:01")
            compare(findChild(tab, "codeFirst").text, "K7QM")
            compare(findChild(tab, "none").visible, false)
            compare(findChild(findChild(tab, "laptop-l1"), "status").text, "Here now")
            compare(findChild(findChild(tab, "laptop-l2"), "status").text, "Paired Jan 14, 2024")

            mouseClick(findChild(findChild(tab, "laptop-l2"), "forget"))
            compare(tab.sheetOpen, true)
            waitForRendering(tab)
            mouseClick(findChild(tab, "forgetCancel"))
            compare(tab.sheetOpen, false)
            compare(fakeHub.calls.length, 0)
            mouseClick(findChild(findChild(tab, "laptop-l2"), "forget"))
            mouseClick(findChild(tab, "forgetConfirm"))
            compare(fakeHub.calls, ["forget l2"])
            compare(tab.sheetOpen, false)
        }

        function test_settings_switch_themes_access_and_version() {
            const tab = createTemporaryObject(settingsComponent, root)
            compare(findChild(tab, "allowDelete").on, false)
            findChild(tab, "allowDelete").toggled(true)
            compare(fakeHub.calls, ["allowDelete true"])
            compare(findChild(tab, "allowDelete").on, true)
            compare(findChild(tab, "theme-system").on, true)
            mouseClick(findChild(tab, "theme-dark"))
            compare(fakeHub.calls[1], "theme dark")
            compare(findChild(tab, "theme-dark").on, true)
            compare(findChild(tab, "theme-system").on, false)
            compare(findChild(tab, "accessTag").text, "Allowed")
            tab.access = "limited"
            compare(findChild(tab, "accessTag").text, "Some folders")
            compare(findChild(tab, "version").text, "Version 2.3.4")
            let asked = 0
            tab.openSettings.connect(() => ++asked)
            mouseClick(findChild(tab, "openSettings"))
            compare(asked, 1)
        }

        // How many laptops must hold a photo: a stepper from 1 to 5 with one
        // line that says what the number means.
        function test_settings_copies_stepper() {
            const tab = createTemporaryObject(settingsComponent, root)
            const copies = findChild(tab, "copies")
            compare(findChild(copies, "value").text, "1")
            compare(findChild(copies, "description").text,
                    "A photo counts as safe, and a laptop may ask to free it, once 1 paired laptop holds it.")
            compare(findChild(copies, "fewer").enabled, false)
            mouseClick(findChild(copies, "more"))
            compare(fakeHub.calls, ["copies 2"])
            compare(findChild(copies, "value").text, "2")
            compare(findChild(copies, "description").text,
                    "A photo counts as safe, and a laptop may ask to free it, once 2 paired laptops hold it.")
            mouseClick(findChild(copies, "fewer"))
            compare(fakeHub.calls, ["copies 2", "copies 1"])
            fakeHub.copiesBeforeFree = 5
            compare(findChild(copies, "more").enabled, false)
            compare(findChild(copies, "fewer").enabled, true)
            compare(findChild(copies, "value").text, "5")
        }

        // The texts are the model's (tested in C++); the sheet shows them.
        function test_delete_sheet_texts_data() {
            return [
                { tag: "forty", count: 40, thumbs: 12, title: "Delete 40 photos from this device?", confirm: "Move 40 photos to the Trash" },
                { tag: "one", count: 1, thumbs: 1, title: "Delete 1 photo from this device?", confirm: "Move 1 photo to the Trash" }
            ]
        }
        function test_delete_sheet_texts(data) {
            fakeHub.deleteAsk = { id: "q1", ids: ["a"], laptop: "" }
            sheetModel.count = data.count
            const saved = sheetModel.thumbIds
            sheetModel.thumbIds = saved.slice(0, data.thumbs)
            const sheet = createTemporaryObject(sheetComponent, root)
            compare(findChild(sheet, "title").text, data.title)
            compare(findChild(sheet, "confirm").text, data.confirm)
            compare(findChild(sheet, "strip").count, data.thumbs)
            compare(findChild(sheet, "from").text, "From Maya's MacBook")
            compare(findChild(sheet, "dates").visible, false)  // not read yet
            sheetModel.dateLine = "Taken May 1, 2024"
            compare(findChild(sheet, "dates").visible, true)
            sheetModel.thumbIds = saved
        }

        // A phone on its side (360 tall): the sheet scrolls, so that both
        // answers can be reached, and Escape answers "Keep them".
        function test_delete_sheet_on_its_side_reaches_both_answers() {
            fakeHub.deleteAsk = { id: "q1", ids: ["a"], laptop: "" }
            const landscape = createTemporaryObject(sideways, root)
            const sheet = createTemporaryObject(sheetComponent, landscape)
            const scroll = findChild(sheet, "sheetScroll")
            verify(scroll.interactive, "taller than the window: it scrolls")
            scroll.contentY = scroll.contentHeight - scroll.height
            for (const name of ["confirm", "keep"]) {
                const button = findChild(sheet, name)
                const top = button.mapToItem(landscape, 0, 0).y
                verify(top >= 0 && top + button.height <= landscape.height, name + " at " + top)
            }
            let answers = []
            sheet.no.connect(() => answers.push("keep"))
            sheet.yes.connect(() => answers.push("delete"))
            keyClick(Qt.Key_Escape)
            compare(answers, ["keep"])
            mouseClick(sheet, 10, 5)  // a stray tap on the scrim answers nothing
            compare(answers, ["keep"])
        }

        // rectOf is `item`'s rectangle in `frame`'s coordinates.
        function rectOf(item, frame) {
            const at = item.mapToItem(frame, 0, 0)
            return { x: at.x, y: at.y, width: item.width, height: item.height }
        }
        function overlap(a, b) {
            return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height
        }

        // A phone on its side: the tabs stand in a rail beside the page,
        // so that nothing of Home hides under them, the Photos header
        // leaves the photos most of the height, and the viewer's photo
        // fills the screen.
        function test_frame_on_its_side() {
            const window = createTemporaryObject(sideways, root)
            const photos = samples.photos(60, 2, -1)
            const frame = createTemporaryObject(frameComponent, window, { photos: photos })
            waitForRendering(frame)
            const bar = rectOf(findChild(frame, "tabBar"), frame)
            for (const name of ["hero", "counters"]) {
                const shown = rectOf(findChild(frame, name), frame)
                verify(!overlap(bar, shown), name + " lies under the tab bar: " + JSON.stringify(shown))
            }

            frame.tab = "photos"
            tryCompare(photos, "counted", true)
            const grid = findChild(frame, "grid")
            waitForRendering(frame)
            verify(!overlap(bar, rectOf(grid, frame)), "the photos lie under the tab bar")
            verify(grid.headerItem.height <= frame.height * 0.45,
                   "the header takes " + grid.headerItem.height + " of " + frame.height)

            photos.view(0)
            const viewer = findChild(frame, "viewer")
            tryCompare(viewer, "active", true)
            const picture = findChild(viewer.item, "picture")
            compare(picture.width, frame.width)
            compare(picture.height, frame.height)
            photos.closeViewer()
        }

        // A rotation rewraps the Photos headline: it stays whole, at the top.
        function test_photos_headline_stays_whole_after_a_resize_data() {
            return [{ tag: "390 to 320", width: 320 }, { tag: "390 to 360", width: 360 }]
        }
        function test_photos_headline_stays_whole_after_a_resize(data) {
            const window = createTemporaryObject(sideways, root, { width: 390, height: 844 })
            const photos = samples.photos(60, 2, -1)
            const tab = createTemporaryObject(photosComponent, window, { photos: photos })
            tryCompare(photos, "counted", true)
            waitForRendering(tab)
            window.width = data.width
            waitForRendering(tab)
            const headline = findChild(tab, "headline")
            const top = headline.mapToItem(tab, 0, 0).y
            verify(top >= 0, "the headline starts at " + top)
            verify(headline.height >= headline.contentHeight, "the headline is cut: " + headline.height + " < " + headline.contentHeight)
        }

        // Both answers stay in sight, their labels whole, however the text
        // above them scrolls; on a phone on its side they stand side by
        // side.
        function test_delete_sheet_answers_stay_in_sight_data() {
            return [
                { tag: "on its side, 40", width: 720, height: 360, count: 40, sideBySide: true },
                { tag: "on its side, 1204", width: 720, height: 360, count: 1204, sideBySide: true },
                { tag: "320, 1", width: 320, height: 568, count: 1, sideBySide: false },
                { tag: "390, 40", width: 390, height: 844, count: 40, sideBySide: false }
            ]
        }
        function test_delete_sheet_answers_stay_in_sight(data) {
            fakeHub.deleteAsk = { id: "q1", ids: ["a"], laptop: "" }
            sheetModel.count = data.count
            sheetModel.dateLine = "Taken May 1, 2024 \u2013 Jun 9, 2024"
            sheetModel.frees = "Frees 1.2 GB on this device"
            const window = createTemporaryObject(sideways, root, { width: data.width, height: data.height })
            const sheet = createTemporaryObject(sheetComponent, window)
            waitForRendering(sheet)
            const scroll = findChild(sheet, "sheetScroll")
            for (const at of [0, scroll.contentHeight - scroll.height]) {
                scroll.contentY = Math.max(0, at)
                for (const name of ["confirm", "keep"]) {
                    const button = findChild(sheet, name)
                    const place = button.mapToItem(window, 0, 0)
                    verify(place.y >= 0 && place.y + button.height <= window.height, name + " at y " + place.y)
                    verify(place.x >= 0 && place.x + button.width <= window.width, name + " at x " + place.x)
                    verify(button.contentItem.implicitWidth <= button.width,
                           name + ": a label of " + button.contentItem.implicitWidth + " in " + button.width)
                }
            }
            const confirm = findChild(sheet, "confirm"), keep = findChild(sheet, "keep")
            compare(confirm.mapToItem(window, 0, 0).y === keep.mapToItem(window, 0, 0).y, data.sideBySide)
            compare(findChild(sheet, "frees").visible, true)
            sheetModel.frees = ""
        }

        // After the question the sheet says how it ended, with one answer
        // that closes it; the question's answers are gone.
        function test_delete_sheet_says_how_it_ended() {
            fakeHub.deleteAsk = { id: "q1", ids: ["a"], laptop: "" }
            const sheet = createTemporaryObject(sheetComponent, root)
            compare(findChild(sheet, "toldOk").visible, false)
            sheetModel.stage = "told"
            sheetModel.toldTitle = "Moved 40 photos to the Trash"
            sheetModel.toldBody = "They are in this device\u2019s Trash."
            compare(findChild(sheet, "title").text, "Moved 40 photos to the Trash")
            compare(findChild(sheet, "body").text, "They are in this device\u2019s Trash.")
            compare(findChild(sheet, "confirm").visible, false)
            compare(findChild(sheet, "keep").visible, false)
            compare(findChild(sheet, "frees").visible, false)
            const ok = findChild(sheet, "toldOk")
            verify(ok.visible)
            mouseClick(ok)
            compare(sheetModel.shown, false)
            compare(fakeHub.calls, [])  // nothing more is answered
        }

        // An open question holds the keyboard: Tab never reaches the
        // header's Settings button or the tab bar behind it.
        function test_frame_delete_sheet_keeps_the_keyboard() {
            const frame = createTemporaryObject(frameComponent, root, { photos: samples.photos(10, 0, -1) })
            const settingsButton = findChild(frame, "settingsButton")
            settingsButton.forceActiveFocus()
            fakeHub.deleteAsk = { id: "q1", ids: ["a"], laptop: "" }
            const sheet = findChild(frame, "deleteSheet")
            verify(sheet.visible)
            verify(!settingsButton.enabled)
            verify(!findChild(frame, "tabBar").enabled)
            for (let i = 0; i < 8; ++i) {
                keyClick(Qt.Key_Tab)
                wait(20)
                let inside = false
                for (let up = root.Window.activeFocusItem; up; up = up.parent) inside = inside || up === sheet
                verify(inside, "Tab " + i + " reached " + root.Window.activeFocusItem)
            }
            keyClick(Qt.Key_Escape)
            compare(frame.tab, "home")
            compare(fakeHub.calls, ["answer false"])
        }

        function test_frame_tabs_and_the_delete_sheet_answers() {
            const frame = createTemporaryObject(frameComponent, root, { photos: samples.photos(10, 0, -1) })
            compare(frame.tab, "home")
            const bar = findChild(frame, "tabBar")
            waitForRendering(frame)
            mouseClick(bar, bar.width * 5 / 8, bar.height / 2)  // the third of four: Laptops
            compare(frame.tab, "laptops")
            mouseClick(bar, bar.width * 7 / 8, bar.height / 2)
            compare(frame.tab, "settings")

            const sheet = findChild(frame, "deleteSheet")
            compare(sheet.visible, false)
            fakeHub.deleteAsk = { id: "q1", ids: ["a"], laptop: "" }
            compare(sheet.visible, true)
            mouseClick(findChild(sheet, "keep"))
            compare(fakeHub.calls, ["answer false"])
            compare(sheet.visible, false)
            fakeHub.deleteAsk = { id: "q2", ids: ["a"], laptop: "" }
            mouseClick(findChild(sheet, "confirm"))
            compare(fakeHub.calls, ["answer false", "answer true"])
        }
    }
}
