// A headline: its plain part in the sans, an accent part in the serif
// italic, and an optional part after it, flowing as one text. With
// `keepLastWords` its last two words stay together, so that no word stands
// alone on the last line.
import QtQuick
import Lumenvale.Core

LumenvaleText {
    id: headline
    property string plain: ""
    property string accent: ""
    property string after: ""
    property color ink: Theme.colours.ink
    property bool keepLastWords: false

    size: 34
    lineHeightPoints: 38
    weight: 400
    color: ink
    // Rich text: styled text would ignore the family and draw the accent in
    // a slanted sans.
    textFormat: Text.RichText
    // Rich text keeps the height of its first layout when only its width
    // changes (a rotation): lay it out again.
    onWidthChanged: forceLayout()
    readonly property string lastPart: after.length > 0 ? "after" : accent.length > 0 ? "accent" : "plain"
    text: part(plain, "plain") + (accent.length > 0 ? (plain.length > 0 ? joint("accent") : "") + "<span style=\"font-family:'" + Theme.serifFamily
                                                + "'; font-style:italic; font-weight:400\"><i>" + part(accent, "accent") + "</i></span>" : "")
          + (after.length > 0 ? " " + part(after, "after") : "")

    // part escapes one part; the last one keeps its last two words together.
    function part(text, name) {
        const safe = escaped(text)
        if (!keepLastWords || name !== lastPart) return safe
        const at = safe.lastIndexOf(" ")
        return at > 0 ? safe.substring(0, at) + "&nbsp;" + safe.substring(at + 1) : safe
    }
    // joint is the space before `name`: when that part is the last and one
    // word, it keeps to the word before it.
    function joint(name) {
        const text = name === "accent" ? accent : after
        return keepLastWords && name === lastPart && text.indexOf(" ") < 0 ? "&nbsp;" : " "
    }
    function escaped(text) {
        return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
    }
}
