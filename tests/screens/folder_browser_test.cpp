// Tests of the folder chooser's model: which folders it lists and in what
// order, and what "Use" takes as the owner opens, picks and goes up,
// including a folder with nothing inside and one that cannot be read.
#include "screens/folder_browser.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <filesystem>
#include <fstream>

#include "support/qt_events.h"

namespace lumenvale {
namespace {

namespace fs = std::filesystem;

// A scratch folder of its own for each test.
struct Scratch {
  Scratch() : root(fs::temp_directory_path() / ("folder-browser-" + std::to_string(::getpid()))) {
    fs::remove_all(root);
    fs::create_directories(root);
  }
  ~Scratch() { fs::remove_all(root); }
  fs::path folder(const std::string& name) const {
    fs::create_directories(root / name);
    return root / name;
  }
  fs::path root;
};

std::vector<std::string> names(const std::vector<SubFolder>& rows) {
  std::vector<std::string> out;
  for (const SubFolder& row : rows) out.push_back(row.name);
  return out;
}

TEST(FolderBrowserTest, ListsTheFoldersInsideAsAPersonReadsThem) {
  Scratch scratch;
  for (const char* name : {"Day 10", "day 2", "Camera", ".thumbnails", "Trips/2024"}) scratch.folder(name);
  std::ofstream(scratch.root / "photo.jpg") << "not a folder";
  const fs::path card = scratch.folder("elsewhere/card");
  fs::create_directory_symlink(card, scratch.root / "Card");
  fs::create_symlink(scratch.root / "missing", scratch.root / "Gone");
  fs::create_symlink(scratch.root / "photo.jpg", scratch.root / "Photo link");

  const std::optional<std::vector<SubFolder>> rows = listSubFolders(scratch.root.string());
  ASSERT_TRUE(rows);
  // Hidden folders, files and links that lead to no folder are left out;
  // numbers sort by value and case does not count.
  EXPECT_EQ(names(*rows), (std::vector<std::string>{"Camera", "Card", "day 2", "Day 10", "elsewhere", "Trips"}));
  EXPECT_EQ((*rows)[1].path, (scratch.root / "Card").string());
  EXPECT_TRUE((*rows)[1].readable);

  const std::optional<std::vector<SubFolder>> empty = listSubFolders((scratch.root / "Camera").string());
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  EXPECT_FALSE(listSubFolders((scratch.root / "missing").string()));
  EXPECT_FALSE(listSubFolders((scratch.root / "photo.jpg").string()));
}

TEST(FolderBrowserTest, UseTakesThePickedFolderElseTheOneTheOwnerIsIn) {
  testing::application();
  Scratch scratch;
  scratch.folder("Pictures/Camera");
  scratch.folder("Pictures/Screenshots");
  scratch.folder("Pictures/A folder with a name far too long for a phone");
  const QString pictures = QString::fromStdString((scratch.root / "Pictures").string());

  FolderBrowser browser;
  QAbstractItemModelTester tester(&browser, QAbstractItemModelTester::FailureReportingMode::Fatal);
  const auto listed = [&browser] { return testing::runEventsUntil([&browser] { return !browser.loading(); }); };

  browser.open(QUrl::fromLocalFile(pictures).toString());
  ASSERT_TRUE(listed());
  EXPECT_EQ(browser.folder(), pictures);
  EXPECT_EQ(browser.name(), "Pictures");
  ASSERT_EQ(browser.rowCount(), 3);
  EXPECT_EQ(browser.data(browser.index(1), FolderBrowser::NameRole).toString(), "Camera");
  EXPECT_TRUE(browser.canChoose());
  EXPECT_EQ(browser.choice(), pictures);
  EXPECT_EQ(browser.choiceUrl(), QUrl::fromLocalFile(pictures));

  // Picked, not opened: "Use" names and takes it; picked again, it is let go.
  browser.select(1);
  EXPECT_EQ(browser.choice(), pictures + "/Camera");
  EXPECT_EQ(browser.choiceName(), "Camera");
  browser.select(1);
  EXPECT_EQ(browser.choice(), pictures);
  browser.select(0);
  EXPECT_EQ(browser.choiceName(), QString("A folder with a name") + QChar(0x2026));
  EXPECT_LE(browser.choiceName().size(), FolderBrowser::kShownName);

  // A folder with no folders inside can be chosen as it stands.
  browser.enter(1);
  ASSERT_TRUE(listed());
  EXPECT_EQ(browser.folder(), pictures + "/Camera");
  EXPECT_EQ(browser.rowCount(), 0);
  EXPECT_EQ(browser.selected(), -1);
  EXPECT_TRUE(browser.canChoose());
  EXPECT_EQ(browser.choice(), pictures + "/Camera");

  browser.up();
  ASSERT_TRUE(listed());
  EXPECT_EQ(browser.folder(), pictures);
  EXPECT_TRUE(browser.canGoUp());

  // A folder gone while the owner looked cannot be used.
  browser.open(pictures + "/Gone");
  ASSERT_TRUE(listed());
  EXPECT_FALSE(browser.readable());
  EXPECT_FALSE(browser.canChoose());
  EXPECT_EQ(browser.rowCount(), 0);

  browser.open("/");
  ASSERT_TRUE(listed());
  EXPECT_EQ(browser.name(), "/");
  EXPECT_FALSE(browser.canGoUp());
}

TEST(FolderBrowserTest, OnlyTheLastFolderAskedForIsShown) {
  testing::application();
  Scratch scratch;
  scratch.folder("first/a");
  scratch.folder("second/b");
  scratch.folder("second/c");
  FolderBrowser browser;
  // Asked one after the other, the first listing may well answer last.
  browser.open(QString::fromStdString((scratch.root / "first").string()));
  browser.open(QString::fromStdString((scratch.root / "second").string()));
  ASSERT_TRUE(testing::runEventsUntil([&browser] { return !browser.loading(); }));
  // Let any earlier answer arrive too: it must not replace the rows.
  testing::runEventsUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(browser.folder(), QString::fromStdString((scratch.root / "second").string()));
  ASSERT_EQ(browser.rowCount(), 2);
  EXPECT_EQ(browser.data(browser.index(0), FolderBrowser::NameRole).toString(), "b");
}

}  // namespace
}  // namespace lumenvale
