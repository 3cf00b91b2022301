// The Home card in each of its four cases: the eyebrow, the headline, and
// the one panel that belongs to the case.
import QtQuick
import QtTest
import Lumenvale.Core
import "../../../src/screens/qml"

Item {
    id: root
    width: 390
    height: 844

    Component { id: cardComponent; HeroCard { width: 358 } }
    Component { id: layoutComponent; TextEdit { readOnly: true; textFormat: TextEdit.RichText; wrapMode: TextEdit.WordWrap; padding: 0 } }

    TestCase {
        name: "HeroCard"
        when: windowShown

        function init() {
            failOnWarning(/.?/)
        }

        function test_cases_data() {
            return [
                { tag: "waiting", hero: { case: "waiting", code: "ABCD-EFGH", secondsLeft: 120, fraction: 0.4, countdown: "2:00" },
                  eyebrow: "Ready", icon: "star", tone: "lime", headline: "Pair a laptop to", panel: "waitingPanel" },
                // An owner who paired before is not told to pair to begin.
                { tag: "away", hero: { case: "away", code: "ABCD-EFGH", secondsLeft: 120, fraction: 0.4, countdown: "2:00",
                                       away: [{ name: "Maya's MacBook", line: "Last copied Saturday, March 7, 2026 \u00B7 9:05 AM" },
                                              { name: "Studio", line: "Paired Jan 14, 2024" }] },
                  counted: true, safe: 10000, all: 10000,
                  eyebrow: "Ready", icon: "shield", tone: "lime", headline: "Ready when your laptop", panel: "awayPanel" },
                { tag: "sending", hero: { case: "sending", laptop: "Desk", files: 3, bytes: 4096, bytesPerSecond: 100 },
                  eyebrow: "Copying", icon: "transfer", tone: "lime", headline: "Copying to", panel: "sendingPanel" },
                { tag: "connected", hero: { case: "connected", laptop: "Desk" }, counted: true, safe: 1, all: 1,
                  eyebrow: "Caught up", icon: "shield", tone: "lime", headline: "Everything is", panel: "connectedPanel" },
                // Not everything is safe, or not yet counted: never "Everything is copied".
                { tag: "connected, some not safe", hero: { case: "connected", laptop: "Desk" }, counted: true, safe: 1, all: 8,
                  eyebrow: "Not all copied", icon: "info", tone: "dark", headline: "Connected to", panel: "connectedPanel" },
                { tag: "connected, not counted", hero: { case: "connected", laptop: "Desk" }, counted: false, safe: 0, all: 0,
                  eyebrow: "Not all copied", icon: "info", tone: "dark", headline: "Connected to", panel: "connectedPanel" },
                { tag: "connected, nothing here", hero: { case: "connected", laptop: "Desk" }, counted: true, safe: 0, all: 0,
                  eyebrow: "Caught up", icon: "shield", tone: "lime", headline: "Nothing here", panel: "connectedPanel" },
                { tag: "noNetwork", hero: { case: "noNetwork" },
                  eyebrow: "Offline", icon: "wifi", tone: "warn", headline: "Join a network to", panel: "offlinePanel" },
            ]
        }
        function test_cases(data) {
            const card = createTemporaryObject(cardComponent, root,
                                               { hero: data.hero, codeFirst: "ABCD", codeSecond: "EFGH",
                                                 counted: data.counted === undefined ? true : data.counted,
                                                 safeCount: data.safe === undefined ? 1 : data.safe,
                                                 allCount: data.all === undefined ? 1 : data.all,
                                                 sentText: "4.1 kB", speedText: "100 B" })
            compare(findChild(card, "eyebrow").text, data.eyebrow)
            compare(findChild(card, "eyebrow").icon, data.icon)
            compare(findChild(card, "eyebrow").tone, data.tone)
            verify(findChild(card, "headline").text.startsWith(data.headline))
            for (const panel of ["waitingPanel", "awayPanel", "sendingPanel", "connectedPanel", "offlinePanel"])
                compare(findChild(card, panel).visible, panel === data.panel, panel)
            if (data.tag === "sending") {
                verify(findChild(card, "headline").text.indexOf("<i>Desk</i>") > 0)  // the laptop is the accent
                compare(findChild(card, "sent").text, "3 files, 4.1 kB sent")
                compare(findChild(card, "speed").text, "100 B/s")
            }
            if (data.tag === "connected") {
                compare(findChild(card, "safeLine").text, "1 photo or video is safe on Desk.")
                verify(!findChild(card, "notSafeLine").visible)
            }
            if (data.tag === "connected, some not safe") {
                verify(findChild(card, "headline").text.indexOf("<i>Desk</i>") > 0)
                compare(findChild(card, "notSafeLine").text, "7 photos and videos are not copied yet.")
            }
            if (data.tag === "away") {
                verify(findChild(card, "headline").text.indexOf("Pair a laptop") < 0)
                compare(findChild(card, "statePill").visible, true)
                compare(findChild(card, "awaySafe").text, "10000 safe on a laptop")
                const laptops = findChild(card, "awayLaptops")
                compare(laptops.count, 2)
                compare(laptops.itemAt(0).children[0].text, "Maya's MacBook")
                compare(laptops.itemAt(0).children[1].text, "Last copied Saturday, March 7, 2026 \u00B7 9:05 AM")
                compare(laptops.itemAt(1).children[1].text, "Paired Jan 14, 2024")
                compare(findChild(card, "awayCode").text, "Pairing another laptop? Type ABCD-EFGH on it.")
            }
            if (data.tag === "waiting") {
                compare(findChild(card, "ring").text, "2:00")
                compare(findChild(card, "codeDash").text, "\u2013")
            }
        }

        // No word stands alone on the headline's last line, at any width:
        // that line holds more characters than the last word has. The
        // lines are read off an editor's layout of the same text, font and
        // width (a Text cannot tell where its lines break).
        function test_no_word_alone_on_the_last_line_data() {
            return [
                { tag: "nothing here", hero: { case: "connected", laptop: "Desk" }, safe: 0, all: 0, last: "yet" },
                { tag: "pair to begin", hero: { case: "waiting", code: "", secondsLeft: 0, fraction: 0, countdown: "0:00" },
                  safe: 0, all: 0, last: "begin" }
            ]
        }
        function test_no_word_alone_on_the_last_line(data) {
            const card = createTemporaryObject(cardComponent, root, { hero: data.hero, counted: true, safeCount: data.safe, allCount: data.all })
            const headline = findChild(card, "headline")
            const layout = createTemporaryObject(layoutComponent, root, { font: headline.font, text: headline.text })
            let wrapped = 0
            for (let width = 200; width <= 420; width += 4) {
                card.width = width
                layout.width = headline.width
                if (layout.contentHeight < 1.5 * layout.font.pixelSize * 1.2) continue
                ++wrapped
                const y = layout.contentHeight - 4
                const first = layout.positionAt(0, y), end = layout.positionAt(layout.width, y)
                verify(end - first > data.last.length, "at " + width + " the last line holds " + (end - first) + " characters")
            }
            verify(wrapped > 10, "wrapped at " + wrapped + " widths")
        }

        // While copying, the card keeps its height from file to file, with
        // or without a speed to tell, so that the counters under it stay.
        function test_the_copying_card_keeps_its_height() {
            const card = createTemporaryObject(cardComponent, root,
                                               { hero: { case: "sending", laptop: "Desk", files: 0, bytes: 0, bytesPerSecond: 0 },
                                                 sentText: "0 B", speedText: "0 B" })
            const height = card.height
            card.hero = { case: "sending", laptop: "Desk", files: 3, bytes: 4096, bytesPerSecond: 100 }
            card.currentAsset = "a1"
            card.currentShown = "a1"
            card.currentName = "IMG_1.JPG"
            card.currentDetail = "2 MB"
            compare(card.height, height)
            card.currentAsset = ""
            card.hero = { case: "sending", laptop: "Desk", files: 3, bytes: 4096, bytesPerSecond: 0 }
            compare(card.height, height)
        }

        function test_code_without_a_dash_is_whole() {
            const card = createTemporaryObject(cardComponent, root,
                                               { hero: { case: "waiting", countdown: "0:00", fraction: 0 }, codeFirst: "ABCDEFGH", codeSecond: "" })
            compare(findChild(card, "codeFirst").text, "ABCDEFGH")
            verify(!findChild(card, "codeDash").visible)
        }

        function test_many_safe_reads_other() {
            const card = createTemporaryObject(cardComponent, root, { hero: { case: "connected", laptop: "Attic" }, safeCount: 4000,
                                                                      safeText: "4,000" })
            compare(findChild(card, "safeLine").text, "4,000 photos and videos are safe on Attic.")
        }

        // With more than one copy asked for, the figure says on how many.
        function test_the_safe_figure_says_the_copies_asked_for() {
            const card = createTemporaryObject(cardComponent, root, { hero: { case: "connected", laptop: "Attic" }, safeCount: 40,
                                                                      safeText: "40", counted: true, copies: 2 })
            compare(findChild(card, "safeFigure").text, "40 safe on 2 laptops each")
            card.copies = 1
            compare(findChild(card, "safeFigure").text, "40 safe on a laptop")
        }

        function test_one_file_is_one_file() {
            const card = createTemporaryObject(cardComponent, root, { hero: { case: "sending", laptop: "Desk", files: 1, bytes: 10 },
                                                                      sentText: "10 B" })
            compare(findChild(card, "sent").text, "1 file, 10 B sent")
        }

        // The code is the one thing the owner must read: at the window's
        // narrowest it shrinks rather than run under the ring.
        function test_the_code_ends_before_the_ring_data() {
            return [{ tag: "390 wide", width: 358 }, { tag: "360 wide", width: 328 }, { tag: "320 wide", width: 288 }]
        }
        function test_the_code_ends_before_the_ring(data) {
            const card = createTemporaryObject(cardComponent, root,
                                               { width: data.width, hero: { case: "waiting", countdown: "4:14", fraction: 0.8 },
                                                 codeFirst: "WWWW", codeSecond: "MMMM" })
            const code = findChild(card, "code")
            const ring = findChild(card, "ring")
            verify(findChild(card, "codeSecond").visible)
            const codeEnd = code.mapToItem(card, code.width, 0).x
            const ringStart = ring.mapToItem(card, 0, 0).x
            verify(codeEnd <= ringStart, "the code ends at " + codeEnd + ", the ring starts at " + ringStart)
            verify(findChild(card, "codeFirst").font.pixelSize >= 18, "still large enough to read")
        }

        // Over a cover, in the light theme too, every text on the card is
        // light on the scrim: 4.5:1 at least over the brightest photo.
        function luminance(c) {
            const channel = v => v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4)
            return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b)
        }
        function over(top, below) {
            return Qt.rgba(top.r * top.a + below.r * (1 - top.a), top.g * top.a + below.g * (1 - top.a),
                           top.b * top.a + below.b * (1 - top.a), 1)
        }
        function test_texts_over_a_cover_are_readable_data() {
            return [{ tag: "waiting", hero: { case: "waiting", countdown: "4:14", fraction: 0.8 },
                      names: ["headline", "codeFirst", "codeLabel", "codeHint", "ringText"] },
                    { tag: "sending", hero: { case: "sending", laptop: "Desk", files: 2, bytes: 10, bytesPerSecond: 5 },
                      names: ["sent", "speed", "currentName", "currentDetail"] },
                    { tag: "connected", hero: { case: "connected", laptop: "Desk" }, names: ["safeFigure", "safeLine", "notSafeLine"] },
                    { tag: "noNetwork", hero: { case: "noNetwork" }, names: ["offlinePanel"] }]
        }
        function test_texts_over_a_cover_are_readable(data) {
            const before = Theme.choice
            Theme.choice = "light"
            const card = createTemporaryObject(cardComponent, root,
                                               { hero: data.hero, cover: "cover-1", codeFirst: "ABCD", codeSecond: "EFGH",
                                                 currentAsset: "a1", currentName: "IMG_1.JPG", currentDetail: "2 MB",
                                                 counted: true, safeCount: 1, allCount: 3, sentText: "10 B", speedText: "5 B" })
            // The scrim at its lightest, over a white photo.
            const ground = luminance(over(Theme.colours.scrimTop, Qt.rgba(1, 1, 1, 1)))
            for (const name of data.names) {
                const text = findChild(card, name)
                verify(text !== null, name)
                verify(text.visible, name)
                const ink = luminance(over(text.color, over(Theme.colours.scrimTop, Qt.rgba(1, 1, 1, 1))))
                const contrast = (Math.max(ink, ground) + 0.05) / (Math.min(ink, ground) + 0.05)
                verify(contrast >= 4.5, name + ": " + contrast.toFixed(2) + ":1")
            }
            Theme.choice = before
        }
    }
}
