// The app frame: the chosen tab fills the screen under the tab bar; a
// photo opened in the Photos tab covers everything, and so does the delete
// sheet while a laptop's delete waits for the owner: nothing behind it
// takes a tap or a key until it is answered.
import QtQuick
import Lumenvale.Core
import "../components"

Rectangle {
    id: frame
    required property var hub
    required property var home
    required property var photos
    required property var deleteSheet
    property string access: "full"
    property string version: ""
    // chooseFolder asks for the folder chooser: another folder (`more`) or
    // the library's folder anew.
    signal chooseFolder(bool more)
    // The folders the library serves, and the owner's wish to stop one.
    property var folders: []
    signal removeFolder(string folder)

    property string tab: "home"
    // A phone on its side: the tabs stand in a rail beside the page, which
    // then has the whole height, and the pages lay themselves out wide.
    readonly property bool sideways: width > height && height < 560
    readonly property real pageLeft: sideways ? tabBar.width + 16 : 0
    // The delete sheet is up: asking, or telling how a question ended.
    readonly property bool asking: deleteSheet.shown

    color: Theme.colours.bg

    // The card's clock ticks only while its countdown is in sight.
    Binding {
        target: frame.hub
        property: "countdownShown"
        value: frame.tab === "home" || frame.tab === "laptops"
    }

    Loader {
        id: content
        objectName: "content"
        anchors.fill: parent
        anchors.leftMargin: frame.pageLeft
        enabled: !frame.asking
        sourceComponent: frame.tab === "photos" ? null
                       : frame.tab === "laptops" ? laptopsTab
                       : frame.tab === "settings" ? settingsTab
                       : homeTab
    }
    // The Photos tab is made the first time it is shown and then kept, out
    // of sight while another tab shows, so that coming back finds the
    // library where the owner left it instead of listing it anew from the
    // top.
    Loader {
        objectName: "photosContent"
        anchors.fill: parent
        anchors.leftMargin: frame.pageLeft
        enabled: !frame.asking
        active: false
        visible: frame.tab === "photos"
        onVisibleChanged: if (visible) active = true
        Component.onCompleted: if (visible) active = true
        sourceComponent: photosTab
    }
    Component {
        id: homeTab
        HomeTab {
            hub: frame.hub
            home: frame.home
            onSettings: frame.tab = "settings"
            onChooseMore: frame.chooseFolder(true)
        }
    }
    Component {
        id: photosTab
        PhotosTab {
            photos: frame.photos
            hub: frame.hub
            compact: frame.sideways
            onOpened: position => frame.photos.view(position)
            onChooseMore: frame.chooseFolder(true)
        }
    }
    Component {
        id: laptopsTab
        LaptopsTab {
            hub: frame.hub
        }
    }
    Component {
        id: settingsTab
        SettingsTab {
            hub: frame.hub
            access: frame.access
            version: frame.version
            folders: frame.folders
            onOpenSettings: frame.chooseFolder(false)
            onAddFolder: frame.chooseFolder(true)
            onRemoveFolder: folder => frame.removeFolder(folder)
        }
    }

    TabBar {
        id: tabBar
        objectName: "tabBar"
        vertical: frame.sideways
        // Placed without anchors that come and go: a rotation swaps them.
        x: frame.sideways ? 8 : 16
        y: frame.sideways ? 8 : parent.height - height - 8
        width: frame.sideways ? implicitWidth : parent.width - 32
        height: frame.sideways ? parent.height - 16 : implicitHeight
        visible: !(content.item && content.item.sheetOpen)
        enabled: !frame.asking
        value: frame.tab
        tabs: [
            { value: "home", label: qsTrId("tab.home"), icon: "home" },
            { value: "photos", label: qsTrId("tab.photos"), icon: "image" },
            { value: "laptops", label: qsTrId("tab.laptops"), icon: "laptop" },
            { value: "settings", label: qsTrId("tab.settings"), icon: "gear" }
        ]
        onChosen: value => { frame.photos.tabChosen(value, frame.tab); frame.tab = value }
    }

    Loader {
        objectName: "viewer"
        anchors.fill: parent
        enabled: !frame.asking
        active: frame.photos.viewed.id !== undefined
        sourceComponent: Viewer {
            sideways: frame.sideways
            asset: frame.photos.viewed
            px: frame.photos.pictureSize(width, height, Screen.devicePixelRatio)
            onClose: frame.photos.closeViewer()
            onStep: by => frame.photos.step(by)
        }
    }

    DeleteSheet {
        objectName: "deleteSheet"
        visible: frame.asking
        sheet: frame.deleteSheet
    }
}
