// SPDX-License-Identifier: GPL-2.0-or-later
#include "desktop_test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QScreen>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "emu/storage/disk_image.h"
#include "gui/button.h"
#include "gui/labels.h"
#include "gui/units.h"
#include "tests/gui/widget_bounds.h"

namespace app::test {
namespace {

using gui::test::BoundsOf;

// A menu as text: captions, "-" for a separator, a submenu's entries in brackets.
std::string MenuText(gui::MenuItem* menu) {
    std::string text;
    for (int i = 0; i < menu->Count(); ++i) {
        gui::MenuItem* entry = menu->GetChild(i);
        // The bar goes in front of an entry once some text exists, so the first entry gets none
        // and nothing trails after the last.
        if (!text.empty()) {
            text += " | ";
        }
        text += entry->separator ? "-" : Utf8(entry->text);
        // The call recurses, so nested submenus come out as nested brackets, and an entry without
        // children gets none.
        if (entry->Count() > 0) {
            text += " [" + MenuText(entry) + "]";
        }
    }
    return text;
}

// A status panel child as text: its kind and width, with the caption of a text view.
std::string PanelChildText(gui::Control* child) {
    std::string kind = "panel";
    // Spacers, gaps and dividers match neither cast and all read "panel", so only the width tells
    // them apart.
    if (auto* view = dynamic_cast<gui::TextView*>(child)) {
        kind = Utf8(view->DisplayText());
    } else if (dynamic_cast<gui::Label*>(child) != nullptr) {
        kind = "drive " + std::to_string(child->Tag());
    }
    // The width follows a colon of its own: a caption "FDD:" of 42 pixels reads "FDD::42".
    return kind + ":" + std::to_string(BoundsOf(*child).w);
}

// A status panel child as the person sees it: kind, place and size, and whether it shows.
std::string PanelChildPlace(gui::Control* child) {
    const gui::test::Bounds bounds = BoundsOf(*child);
    // The order is kind, width, x, y, height. A 12 by 30 spacer at the origin reads
    // "panel:12@0,0x30".
    std::string place = PanelChildText(child) + "@" + std::to_string(bounds.x) + "," +
                        std::to_string(bounds.y) + "x" + std::to_string(bounds.h);
    // The toolkit's visibility and the native widget's are noted apart, so a control that counts
    // as visible while its Qt widget is hidden reads "unshown" alone.
    if (!child->IsVisible(true)) {
        place += " hidden";
    }
    if (const QWidget* native = dynamic_cast<gui::qt::QtWidget*>(child)->NativeWindow();
        native != nullptr && native->isHidden()) {
        place += " unshown";
    }
    return place;
}

// One string per child, in child order, so comparing two lists also catches children that were
// added, lost or reordered.
std::vector<std::string> PanelPlaces(gui::Panel* panel) {
    std::vector<std::string> children;
    for (int i = 0; i < panel->GetChildCount(); ++i) {
        children.push_back(PanelChildPlace(panel->GetChild(i)));
    }
    return children;
}

// Leaves out place and visibility, which lets the tests compare the result with literals that hold
// for any position of the panel.
std::vector<std::string> PanelText(gui::Panel* panel) {
    std::vector<std::string> children;
    for (int i = 0; i < panel->GetChildCount(); ++i) {
        children.push_back(PanelChildText(panel->GetChild(i)));
    }
    return children;
}

class DrivesMenuTest : public ProgramFixture {
protected:
    void SetUp() override {
        // The metrics are shared by the whole process. They have to be set before Open(), because
        // the panel built there takes its pixel widths from them, and the expected numbers hold
        // for 96 dpi.
        gui::ResetScreenMetrics();
        gui::InitScreenMetrics(96, 96);
        ASSERT_TRUE(Open());
    }
    void TearDown() override {
        ProgramFixture::TearDown();
        // Clears the resolution that a test may have left behind; the one on resolutions ends at
        // 144 dpi.
        gui::ResetScreenMetrics();
    }
    // Puts a machine of the given slots in the controller and builds the menu again.
    void UseMachine(SlotMachine* machine) {
        // A failed assertion here leaves only this helper. The calling test is marked as failed
        // but runs on.
        ASSERT_TRUE(window->core->SetMachine(machine));
        // Has to come after SetMachine(), since the entries and the panel sections are made from
        // the slots of the machine then in place.
        window->BuildDrivesMenu();
    }
    emu::DiskImage* Slot(int index) { return window->core->GetDrive(index); }
};

TEST_F(DrivesMenuTest, APcXtHasTwoFloppyAndTwoHardDiskSlotsInMenuAndPanel) {
    const std::string submenu = " [Load From File | Unload | - | Latch]";
    EXPECT_EQ(MenuText(menu->drivesMenu), "Floppy Drive 1" + submenu + " | Floppy Drive 2" +
                                              submenu + " | - | Hard Drive 1" + submenu +
                                              " | Hard Drive 2" + submenu);
    for (int slot = 0; slot < 4; ++slot) {
        // Child 2 is the separator between the classes, so the hard disks sit one further on: slot
        // 2 is child 3 and slot 3 is child 4.
        gui::MenuItem* entry = menu->drivesMenu->GetChild(slot < 2 ? slot : slot + 1);
        EXPECT_EQ(entry->value, slot);
        // Index 2 of the submenu is its separator; the three commands carry the slot number like
        // their parent.
        for (int i : {0, 1, 3}) {
            EXPECT_EQ(entry->GetChild(i)->value, slot);
        }
    }
    // At 96 dpi the captions are 42 pixels wide and the indicators 9 mm, 49 pixels.
    const std::vector<std::string> section[2] = {
        {"panel:12", "FDD::42", "drive 0:49", "panel:2", "drive 1:49", "panel:12", "panel:2"},
        {"panel:12", "HDD::42", "drive 2:49", "panel:2", "drive 3:49", "panel:12", "panel:2"}};
    std::vector<std::string> expected = section[0];
    expected.insert(expected.end(), section[1].begin(), section[1].end());
    EXPECT_EQ(PanelText(window->statusPanel), expected);

    // Child 0 is the section's leading spacer, so the caption is child 1 and the first indicator
    // child 2.
    gui::Control* caption = window->statusPanel->GetChild(1);
    gui::Font& font = dynamic_cast<gui::TextView*>(caption)->TextFont();
    EXPECT_EQ(font.GetFace(), gui::kFaceArial);
    EXPECT_EQ(font.GetSize(), 10);
    uint32_t style = 0;
    ASSERT_TRUE(font.GetStyle(&style));
    EXPECT_EQ(style, gui::kStyleBold);
    // Every indicator holds the class's twelve pictures, shows the hand and answers the mouse.
    auto* indicator = dynamic_cast<gui::Label*>(window->statusPanel->GetChild(2));
    ASSERT_NE(indicator, nullptr);
    // Index 11 is the last picture and 12 the first past the end, so the two checks together pin
    // the count from both sides.
    EXPECT_NE(indicator->GetImage(11), nullptr);
    EXPECT_EQ(indicator->GetImage(12), nullptr);
    EXPECT_EQ(indicator->MouseHandler(), &MainWindow::OnDriveIndicatorMouse);
    // uiItem is untyped and holds the address of the gui::Label part. The comparison starts from
    // that type, because another base of the same control can have a different address.
    EXPECT_EQ(Slot(0)->uiItem, static_cast<void*>(indicator));
}

TEST_F(DrivesMenuTest, CaptionsGrowAndTheirTypeShrinksWithTheResolution) {
    struct Case {
        int dpi;
        int32_t width;
        int points;
    };
    // In pixels the type still grows, but more slowly than the resolution: 10 points at 96 dpi are
    // about 13 pixels, 9 at 120 are 15 and 8 at 144 are 16.
    for (const Case& c : {Case{96, 42, 10}, Case{120, 44, 9}, Case{144, 47, 8}}) {
        gui::ResetScreenMetrics();
        gui::InitScreenMetrics(c.dpi, c.dpi);
        // Sizes are fixed when the panel is built, so new metrics show only after a rebuild. The
        // caption is looked up afterwards for the same reason.
        window->BuildDrivesMenu();
        auto* caption = dynamic_cast<gui::TextView*>(window->statusPanel->GetChild(1));
        ASSERT_NE(caption, nullptr);
        EXPECT_EQ(BoundsOf(*caption).w, c.width) << c.dpi;
        EXPECT_EQ(caption->TextFont().GetSize(), c.points) << c.dpi;
    }
}

TEST_F(DrivesMenuTest, ANarrowingPanelHidesCaptionsThenFurtherDrivesThenSectionEnds) {
    gui::Panel* panel = window->statusPanel;
    // Placed at its own bounds, the panel takes the widths given here rather than the toolbar's.
    panel->SetAlign(0);
    // The width at which each child was first hidden as the panel narrows.
    std::vector<int32_t> hiddenAt(static_cast<size_t>(panel->GetChildCount()), -1);
    // Steps of 2 pixels from 400 down to 60. A larger recorded width means that the child went
    // earlier.
    for (int32_t width = 400; width >= 60; width -= 2) {
        panel->SetBounds(0, 0, width, 30, gui::kUnitPixels);
        for (int i = 0; i < panel->GetChildCount(); ++i) {
            // Only the first width is kept: once the entry is no longer -1, later steps leave it
            // alone.
            if (hiddenAt[static_cast<size_t>(i)] < 0 && !panel->GetChild(i)->IsVisible(false)) {
                hiddenAt[static_cast<size_t>(i)] = width;
            }
        }
    }
    // Per section: spacer, caption, drive, gap, drive, spacer, divider.
    for (int s : {0, 7}) {
        // Turns a position within the section into a child index: in the second section, at(3) is
        // child 10.
        const auto at = [&](int i) { return hiddenAt[static_cast<size_t>(s + i)]; };
        // The leading spacer and the first drive stay at every width tried, so their entries keep
        // the initial -1.
        EXPECT_EQ(at(0), -1);
        EXPECT_EQ(at(2), -1);
        EXPECT_GT(at(1), 0);
        EXPECT_GT(at(1), at(3));
        // The second drive and the gap before it go in the same step, and so do the closing spacer
        // and the divider below.
        EXPECT_EQ(at(3), at(4));
        EXPECT_GT(at(4), at(5));
        EXPECT_EQ(at(5), at(6));
        // Rules out -1 for the last pair, which the comparisons above would accept as a smaller
        // width.
        EXPECT_GT(at(6), 0);
    }
    // Widening brings everything back.
    panel->SetBounds(0, 0, 400, 30, gui::kUnitPixels);
    for (int i = 0; i < panel->GetChildCount(); ++i) {
        EXPECT_TRUE(panel->GetChild(i)->IsVisible(false)) << i;
    }
}

TEST_F(DrivesMenuTest, BuildingAgainGivesTheSameMenuAndPanelAndLinksTheNewIndicators) {
    const std::string menuBefore = MenuText(menu->drivesMenu);
    const std::vector<std::string> panelBefore = PanelText(window->statusPanel);
    window->BuildDrivesMenu();
    EXPECT_EQ(MenuText(menu->drivesMenu), menuBefore);
    EXPECT_EQ(PanelText(window->statusPanel), panelBefore);
    for (int slot = 0; slot < 4; ++slot) {
        // The void pointer has to go back to gui::Label first, the type it was stored as; only
        // then can the compiler find the gui::Control base at its right address.
        auto* indicator = static_cast<gui::Control*>(static_cast<gui::Label*>(Slot(slot)->uiItem));
        ASSERT_NE(indicator, nullptr);
        // A slot still linked to an indicator from before the rebuild would not be expected to
        // pass both this check and the tag's.
        EXPECT_EQ(indicator->GetParent(), static_cast<gui::Widget*>(window->statusPanel));
        EXPECT_EQ(indicator->Tag(), static_cast<uintptr_t>(slot));
    }
}

TEST_F(DrivesMenuTest, SeparatorsStandBetweenClassesAndBeforeTheMachinesOwnEntries) {
    struct Case {
        int floppies, hardDisks, carts, cds;
        bool driveEntries;
        const char* menu;
    };
    // Four floppy drives are split after the second while three stay together, cartridges come
    // before floppies, and a menu with only the machine's own entry has no leading separator.
    const Case cases[] = {
        {2, 0, 0, 0, false, "Floppy Drive 1 | Floppy Drive 2"},
        {4, 0, 0, 0, false,
         "Floppy Drive 1 | Floppy Drive 2 | - | Floppy Drive 3 | Floppy Drive 4"},
        {3, 1, 0, 0, false, "Floppy Drive 1 | Floppy Drive 2 | Floppy Drive 3 | - | Hard Drive 1"},
        {1, 1, 0, 1, true, "Floppy Drive 1 | - | Hard Drive 1 | - | CD/DVD Drive 1 | - | kind 11"},
        {1, 0, 1, 0, false, "Cartridge 1 | - | Floppy Drive 1"},
        {0, 0, 0, 0, true, "kind 11"},
    };
    for (const Case& c : cases) {
        UseMachine(new SlotMachine(c.floppies, c.hardDisks, c.carts, c.cds, c.driveEntries));
        std::string text = MenuText(menu->drivesMenu);
        // Only the top level.
        std::string top;
        for (int i = 0; i < menu->drivesMenu->Count(); ++i) {
            gui::MenuItem* entry = menu->drivesMenu->GetChild(i);
            top += (i > 0 ? " | " : "") + std::string(entry->separator ? "-" : Utf8(entry->text));
        }
        EXPECT_EQ(top, c.menu) << c.floppies << c.hardDisks << c.carts << c.cds;
    }
    // One class alone: one section head and one section end in the panel.
    UseMachine(new SlotMachine(2, 0, 0, 0, false));
    EXPECT_EQ(PanelText(window->statusPanel),
              (std::vector<std::string>{"panel:12", "FDD::42", "drive 0:49", "panel:2",
                                        "drive 1:49", "panel:12", "panel:2"}));
}

TEST_F(DrivesMenuTest, IndicatorsShowTheSlotsPictureAndFile) {
    const std::string file = program.P() + "disk.img";
    emu::test::InstalledProgram::WriteFile(file, std::vector<uint8_t>(368640, 0xF6));
    ASSERT_TRUE(Slot(1)->Open(common::PathString(file.c_str())));
    Slot(2)->SetLatch(true);
    // The image and the latch were set on the drives directly, so the panel is rebuilt to make the
    // indicators from the new state.
    window->BuildDrivesMenu();
    const auto indicator = [&](int slot) { return static_cast<gui::Label*>(Slot(slot)->uiItem); };
    auto* label = dynamic_cast<gui::LabelBase*>(indicator(1));
    ASSERT_NE(label, nullptr);
    // Three states are told apart by picture: a loaded drive shows 0, an empty one 3, and an empty
    // one with the latch set 2.
    EXPECT_EQ(label->CurrentIndex(), 0);
    EXPECT_EQ(Utf8(dynamic_cast<gui::Control*>(indicator(1))->GetText()), file);
    EXPECT_EQ(dynamic_cast<gui::LabelBase*>(indicator(0))->CurrentIndex(), 3);
    EXPECT_EQ(dynamic_cast<gui::LabelBase*>(indicator(2))->CurrentIndex(), 2);
    EXPECT_TRUE(dynamic_cast<gui::Control*>(indicator(0))->GetText().IsEmpty());
}

// What the screen shows of the widget: the window's backing store, not a fresh rendering.
QImage OnScreen(QWidget* widget) {
    // Lets pending layout and paint events run first; otherwise the grab could return the picture
    // from before the change.
    QCoreApplication::processEvents();
    // The grab is made from the top-level window, so the widget's corner has to be given in that
    // window's coordinates.
    const QPoint at = widget->mapTo(widget->window(), QPoint(0, 0));
    return widget->screen()
        ->grabWindow(widget->window()->winId(), at.x(), at.y(), widget->width(), widget->height())
        .toImage();
}

// A machine switch builds the panel as the start did: stopped, every model of the catalogue is
// chosen in turn and then the first again; the panel's children, their places and its picture
// are those of a fresh window, also after a floppy was loaded and unloaded.
TEST_F(DrivesMenuTest, AfterEveryMachineSwitchThePanelIsAsAtTheStart) {
    window->Show(true);
    gui::Panel* panel = window->statusPanel;
    QWidget* native = dynamic_cast<gui::qt::QtWidget*>(panel)->NativeWindow();
    ASSERT_NE(native, nullptr);
    ASSERT_TRUE(WaitFor([&] { return native->isVisible(); }));
    const std::vector<std::string> start = PanelPlaces(panel);
    const QImage startPicture = OnScreen(native);
    // Every model's entries, sub-models included.
    std::vector<gui::MenuItem*> models;
    // A std::function because the lambda calls itself by name. It descends into model entries too,
    // which is how sub-models are found.
    const std::function<void(gui::MenuItem*)> collect = [&](gui::MenuItem* parent) {
        for (int i = 0; i < parent->Count(); ++i) {
            gui::MenuItem* entry = parent->GetChild(i);
            if (entry->handler == &MainWindow::OnMachineCommand) {
                models.push_back(entry);
            }
            collect(entry);
        }
    };
    collect(menu->computerMenu);
    ASSERT_GT(models.size(), 1u);
    // The round ends where it began: entries A, B, C are invoked as A, B, C, A.
    models.push_back(models.front());
    for (gui::MenuItem* model : models) {
        SCOPED_TRACE(Utf8(model->text));
        // With -1 the entry runs its own command; a position would choose one of its children.
        model->Invoke(-1);
        QCoreApplication::processEvents();
        // The low ten bits of the value hold the machine's number; anything above them is masked
        // off.
        ASSERT_EQ(window->currentMachine, model->value & 0x3FF);
        const std::vector<std::string> places = PanelPlaces(panel);
        // Models may differ in their slots, so during the round only visibility is checked.
        // Equality with the start is left for the end.
        for (const std::string& place : places) {
            EXPECT_EQ(place.find("hidden"), std::string::npos) << place;
            EXPECT_EQ(place.find("unshown"), std::string::npos) << place;
        }
    }
    EXPECT_EQ(PanelPlaces(panel), start);
    // A floppy in drive 1, then Unload: the indicator shows the empty drive again.
    const std::string file = program.P() + "disk.img";
    emu::test::InstalledProgram::WriteFile(file, std::vector<uint8_t>(368640, 0xF6));
    ASSERT_TRUE(Slot(0)->Open(common::PathString(file.c_str())));
    // Opening the image on the slot bypasses the menu command, so the indicator is updated by hand
    // here.
    MainWindow::ShowDriveIndicator(Slot(0), false, true);
    gui::MenuItem* unload = menu->drivesMenu->GetChild(0)->GetChild(1);
    // Confirms that the positions above really lead to Unload before it is invoked.
    ASSERT_EQ(unload->handler, &MainWindow::OnUnloadCommand);
    unload->Invoke(-1);
    EXPECT_FALSE(Slot(0)->IsMounted());
    EXPECT_EQ(PanelPlaces(panel), start);
    // The place strings carry neither an indicator's picture nor its file, so a wrong picture
    // would show only in this comparison.
    const QImage picture = OnScreen(native);
    const QString shot = QDir(QDE_TEST_OUTPUT_DIR).filePath("drive_panel_after_switches.png");
    // Saved before the comparison, so that the file named in the failure message exists.
    picture.save(shot);
    EXPECT_TRUE(picture == startPicture)
        << "the panel as shown differs from the start's: " << shot.toStdString();
}

}  // namespace
}  // namespace app::test
