// A stand-in for the delete sheet's model, for the samples and the tests:
// it asks while its `hub` holds a question (always without a hub), and its
// answers go to that hub; the texts are the photos' wording. A test sets
// `stage`, `toldTitle` and `toldBody` to show how a question ended.
import QtQuick

QtObject {
    id: model
    property var hub: null
    property int count: 0
    property var thumbIds: []
    property string fromText: ""
    property string dateLine: ""
    property string frees: ""
    property string stage: hub ? (hub.deleteAsk.id !== undefined ? "asking" : "") : "asking"
    readonly property bool shown: stage !== ""
    property string toldTitle: ""
    property string toldBody: ""
    property string title: qsTrId(count === 1 ? "delete.ask.title.one" : "delete.ask.title.other").arg(count)
    property string confirm: qsTrId(count === 1 ? "delete.ask.confirm.one" : "delete.ask.confirm.other").arg(count)
    property string body: qsTrId(count === 1 ? "delete.ask.body.one" : "delete.ask.body")
    property string keep: qsTrId(count === 1 ? "delete.ask.keep.one" : "delete.ask.keep")

    function answer(yes) {
        if (model.hub) model.hub.answerDelete(yes)
    }
    function close() {
        if (model.stage === "asking") model.answer(false)
        else model.stage = ""
    }
}
