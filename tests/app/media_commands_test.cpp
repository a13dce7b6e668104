// SPDX-License-Identifier: GPL-2.0-or-later
#include "desktop_test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QMouseEvent>
#include <filesystem>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/media_commands.h"
#include "emu/control/control_test_support.h"
#include "emu/storage/disk_image.h"
#include "emu/storage/drive_manager.h"
#include "gui/labels.h"
#include "gui/qt/qt_widget.h"

namespace app::test {
namespace {

constexpr size_t kFloppySize = 368640;

// Stands in for the slot's drive manager and notes whether the machine was paused at each
// announcement of a change.
class PauseWitness : public emu::DriveManagerInterface {
public:
    PauseWitness(emu::EmulationControl* core, emu::DiskImage* image)
        : core_(core), image_(image), owner_(image->owner) {
        lastPath = owner_->lastPath;
        image_->owner = this;
    }
    ~PauseWitness() override {
        owner_->lastPath = lastPath;
        image_->owner = owner_;
    }
    void NotifyMediaChange(emu::DiskImage* image, bool before) override {
        pausedAtChange.push_back(core_->paused);
        owner_->NotifyMediaChange(image, before);
    }

    std::vector<bool> pausedAtChange;

private:
    emu::EmulationControl* core_;
    emu::DiskImage* image_;
    emu::DriveManagerInterface* owner_;
};

class MediaCommandsTest : public RunningProgramFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(Open());
        for (const char* name : {"a.img", "b.img"}) {
            const std::string path = Folder("disks/") + name;
            emu::test::InstalledProgram::WriteFile(path, std::vector<uint8_t>(kFloppySize, 0xF6));
        }
    }
    static std::string Folder(const char* sub) {
        return std::filesystem::absolute(sub).string() + "/";
    }
    emu::DiskImage* Slot(int index) { return window->core->GetDrive(index); }
    gui::MenuItem* Entry(int slot, int entry) {
        return menu->drivesMenu->GetChild(slot < 2 ? slot : slot + 1)->GetChild(entry);
    }
    // Chooses path in the next file dialog (cancels it for an empty path), noting its filters,
    // its folder and whether the machine was paused meanwhile. With thenBox, the message box
    // that follows the dialog is noted and closed with OK (a box awaited after an earlier
    // dialog that none followed is awaited no more).
    void ChooseFile(const std::string& path, bool thenBox = false) {
        box_.reset();
        answer_ = std::make_unique<ModalAnswer>([this, path, thenBox](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            filters = dialog->nameFilters();
            folder = dialog->directory().absolutePath().toStdString() + "/";
            pausedInDialog = window->core->paused;
            if (path.empty()) {
                dialog->reject();
            } else {
                dialog->selectFile(QString::fromStdString(path));
                static_cast<QDialog*>(dialog)->accept();
            }
            if (thenBox) {
                box_ = std::make_unique<ModalAnswer>(
                    [this](QWidget* next) { NoteAndClick(next, QMessageBox::Ok, &seen); });
            }
        });
    }
    bool DialogShown() const { return answer_ && answer_->Answered(); }
    bool BoxShown() const { return box_ && box_->Answered(); }
    void RunCommand(gui::MenuItem* item) { item->parent->Invoke(item->position); }

    QStringList filters;
    std::string folder;
    bool pausedInDialog = false;
    BoxSeen seen;

private:
    std::unique_ptr<ModalAnswer> answer_;
    std::unique_ptr<ModalAnswer> box_;
};

TEST_F(MediaCommandsTest, TheFloppyDialogOffersTheSlotsTypesAndStartsInTheLastFolder) {
    ChooseFile("");
    RunCommand(Entry(0, 0));
    ASSERT_TRUE(DialogShown());
    ASSERT_EQ(filters.size(), 3);
    EXPECT_TRUE(filters[0].startsWith("All Supported Files"));
    EXPECT_TRUE(filters[1].startsWith("Raw Disk Images (*.img,*.ima,*.dsk)"));
    EXPECT_TRUE(filters[2].startsWith("All Files (*.*)"));

    // A file loaded into a hard-disk slot (a disk of 306 cylinders, 4 heads and 17 sectors)
    // moves every slot's starting folder.
    const std::string hardDisk = Folder("disks") + "c.img";
    emu::test::InstalledProgram::WriteFile(hardDisk, {});
    std::filesystem::resize_file(hardDisk, 306u * 4 * 17 * 512);
    ChooseFile(hardDisk);
    RunCommand(Entry(3, 0));
    ASSERT_TRUE(DialogShown());
    EXPECT_EQ(Utf8(Slot(3)->path), hardDisk);
    ChooseFile("");
    RunCommand(Entry(0, 0));
    ASSERT_TRUE(DialogShown());
    EXPECT_EQ(folder, Folder("disks"));
}

// The program lies under opt/: it keeps the user's files in its data folder, and the first
// dialog opens there rather than in the program's own folder.
TEST_F(MediaCommandsTest, AnInstalledProgramsFirstDialogStartsInTheDataFolder) {
    ChooseFile("");
    RunCommand(Entry(0, 0));
    ASSERT_TRUE(DialogShown());
    EXPECT_EQ(folder, std::filesystem::absolute(program.D()).string());
}

TEST_F(MediaCommandsTest, LoadingPausesARunningMachineUntilTheImageIsMounted) {
    ASSERT_TRUE(Start());
    PauseWitness witness(window->core, Slot(0));
    ChooseFile(Folder("disks") + "a.img");
    RunCommand(Entry(0, 0));
    ASSERT_TRUE(DialogShown());
    EXPECT_TRUE(pausedInDialog);
    EXPECT_TRUE(Slot(0)->IsMounted());
    EXPECT_TRUE(Slot(0)->latched);
    EXPECT_FALSE(witness.pausedAtChange.empty());
    for (bool paused : witness.pausedAtChange) {
        EXPECT_TRUE(paused);
    }
    EXPECT_TRUE(window->core->running);
    EXPECT_FALSE(window->core->paused);

    // A machine the user paused stays paused.
    window->core->Pause(false);
    ChooseFile("");
    RunCommand(Entry(0, 0));
    ASSERT_TRUE(DialogShown());
    EXPECT_TRUE(window->core->paused);
    window->core->Resume();
}

TEST_F(MediaCommandsTest, CancelKeepsTheImageAndStillRefreshesTheEntries) {
    const std::string file = Folder("disks") + "a.img";
    ASSERT_TRUE(Slot(0)->Open(common::PathString(file.c_str())));
    gui::MenuItem* load = Entry(0, 0);
    ChooseFile("");
    RunCommand(load);
    ASSERT_TRUE(DialogShown());
    EXPECT_TRUE(Slot(0)->IsMounted());
    EXPECT_EQ(Utf8(Slot(0)->path), file);
    // Greyed while the dialog was open, enabled again by the refresh.
    EXPECT_TRUE(load->enabled);
    EXPECT_TRUE(Entry(0, 1)->enabled);
}

TEST_F(MediaCommandsTest, AFileThatDoesNotMountLeavesTheOldImageAndSaysSo) {
    const std::string file = Folder("disks") + "a.img";
    emu::DiskImage* slot = Slot(0);
    ASSERT_TRUE(slot->Open(common::PathString(file.c_str()), true));
    slot->SetLatch(false);
    window->core->console.Clear();
    EXPECT_FALSE(MountImageFile(window->core, slot, common::PathString("disks/missing.img")));
    EXPECT_TRUE(slot->IsMounted());
    EXPECT_TRUE(slot->IsReadOnly());
    EXPECT_FALSE(slot->latched);
    EXPECT_EQ(Utf8(slot->path), file);
    bool told = false;
    for (const auto& line : emu::test::ConsoleLines(window->core->console)) {
        told = told || line.text == "Error: Can not mount file to drive.";
    }
    EXPECT_TRUE(told);

    // An empty slot stays empty.
    slot->Close();
    EXPECT_FALSE(MountImageFile(window->core, slot, common::PathString("disks/missing.img")));
    EXPECT_FALSE(slot->IsMounted());
}

// A file that the slot's drive would not take, or that another drive holds, is refused at once,
// in a message box that names the file, the drive and the reason; the slot keeps what it held.
TEST_F(MediaCommandsTest, AFileTheDriveWouldNotTakeIsRefusedAndTheSlotKeepsItsImage) {
    const std::string old = Folder("disks") + "a.img";
    ASSERT_TRUE(Slot(0)->Open(common::PathString(old.c_str())));
    const std::string text = Folder("disks") + "readme.txt";
    emu::test::InstalledProgram::WriteFile(text, {'h', 'e', 'l', 'l', 'o', '\n'});
    const std::string empty = Folder("disks") + "empty.img";
    emu::test::InstalledProgram::WriteFile(empty, {});
    const std::string huge = Folder("disks") + "huge.img";
    emu::test::InstalledProgram::WriteFile(huge, {});
    std::filesystem::resize_file(huge, 4294967296u);  // sparse
    const std::string pipe = Folder("disks") + "pipe.img";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // Another name of the file that floppy drive 1 holds.
    const std::string link = Folder("disks") + "link.img";
    std::filesystem::create_symlink(old, link);
    struct Case {
        int slot;
        std::string file;
        const char* drive;
        const char* reason;
    };
    const Case cases[] = {
        {0, text, "Floppy Drive 1", "its size of 6 bytes fits no disk of this drive"},
        {0, empty, "Floppy Drive 1", "its size of 0 bytes fits no disk of this drive"},
        {0, huge, "Floppy Drive 1", "its size of 4294967296 bytes fits no disk of this drive"},
        {0, pipe, "Floppy Drive 1", "it is not a regular file"},
        {2, Folder("disks") + "b.img", "Hard Drive 1",
         "its size of 368640 bytes fits no disk of this drive"},
        {2, old, "Hard Drive 1", "Floppy Drive 1 holds it already"},
        {1, old, "Floppy Drive 2", "Floppy Drive 1 holds it already"},
        {1, link, "Floppy Drive 2", "Floppy Drive 1 holds it already"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        seen.text.clear();
        ChooseFile(c.file, true);
        RunCommand(Entry(c.slot, 0));
        ASSERT_TRUE(DialogShown());
        ASSERT_TRUE(WaitFor([&] { return BoxShown(); }));
        EXPECT_EQ(seen.text, "The file \"" + c.file + "\" cannot be loaded into " + c.drive + ": " +
                                 c.reason + ".\n\nThe drive stays as it was.");
        EXPECT_EQ(seen.caption, "Load From File");
        EXPECT_EQ(seen.icon, QMessageBox::Critical);
        EXPECT_TRUE(Slot(0)->IsMounted());
        EXPECT_EQ(Utf8(Slot(0)->path), old);
        EXPECT_FALSE(Slot(1)->IsMounted());
        EXPECT_FALSE(Slot(2)->IsMounted());
    }
    // A file the drive takes is mounted without a word, also when the drive holds it already.
    for (int again = 0; again < 2; ++again) {
        ChooseFile(Folder("disks") + "b.img", true);
        RunCommand(Entry(0, 0));
        ASSERT_TRUE(DialogShown());
        EXPECT_FALSE(BoxShown());
        EXPECT_EQ(Utf8(Slot(0)->path), Folder("disks") + "b.img");
    }
    // The file that drive 1 gave up can go into drive 2.
    ChooseFile(old, true);
    RunCommand(Entry(1, 0));
    ASSERT_TRUE(DialogShown());
    EXPECT_FALSE(BoxShown());
    EXPECT_EQ(Utf8(Slot(1)->path), old);
}

TEST_F(MediaCommandsTest, UnloadAndLatchWorkTheSlotAndTheirEntriesFollowIt) {
    emu::DiskImage* slot = Slot(1);
    gui::MenuItem* unload = Entry(1, 1);
    gui::MenuItem* latch = Entry(1, 3);
    menu->RefreshAll();
    EXPECT_FALSE(unload->enabled);
    EXPECT_TRUE(latch->enabled);
    EXPECT_FALSE(latch->checked);

    ASSERT_TRUE(slot->Open(common::PathString((Folder("disks") + "a.img").c_str())));
    menu->RefreshAll();
    EXPECT_TRUE(unload->enabled);
    EXPECT_TRUE(latch->checked);

    RunCommand(latch);
    EXPECT_FALSE(slot->latched);
    EXPECT_FALSE(latch->checked);
    RunCommand(latch);
    EXPECT_TRUE(slot->latched);
    EXPECT_TRUE(latch->checked);

    RunCommand(unload);
    EXPECT_FALSE(slot->IsMounted());
    EXPECT_FALSE(slot->latched);
    EXPECT_FALSE(unload->enabled);
    EXPECT_FALSE(latch->checked);
    auto* indicator = dynamic_cast<gui::LabelBase*>(static_cast<gui::Label*>(slot->uiItem));
    ASSERT_NE(indicator, nullptr);
    EXPECT_EQ(indicator->CurrentIndex(), 3);
    EXPECT_TRUE(indicator->GetText().IsEmpty());
}

TEST_F(MediaCommandsTest, UnloadAndLatchChangeARunningMachinesSlotOnlyWhileItIsPaused) {
    ASSERT_TRUE(Start());
    emu::DiskImage* slot = Slot(0);
    ASSERT_TRUE(slot->Open(common::PathString((Folder("disks") + "a.img").c_str())));
    PauseWitness witness(window->core, slot);
    RunCommand(Entry(0, 3));
    RunCommand(Entry(0, 1));
    EXPECT_FALSE(slot->IsMounted());
    ASSERT_FALSE(witness.pausedAtChange.empty());
    for (bool paused : witness.pausedAtChange) {
        EXPECT_TRUE(paused);
    }
    EXPECT_FALSE(window->core->paused);
}

TEST_F(MediaCommandsTest, TheIndicatorsMouseWorksTheLatchAndLoadsAnImage) {
    emu::DiskImage* slot = Slot(0);
    auto* indicator = dynamic_cast<gui::LabelBase*>(static_cast<gui::Label*>(slot->uiItem));
    ASSERT_NE(indicator, nullptr);
    QWidget* widget = dynamic_cast<gui::qt::QtWidget*>(indicator)->NativeWindow();
    ASSERT_NE(widget, nullptr);
    const auto send = [&](QEvent::Type type, Qt::MouseButton button) {
        QMouseEvent event(type, QPointF(5, 5), widget->mapToGlobal(QPointF(5, 5)), button, button,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &event);
    };
    // A right press toggles the latch; the double click's second message does nothing more.
    send(QEvent::MouseButtonPress, Qt::RightButton);
    EXPECT_TRUE(slot->latched);
    EXPECT_EQ(indicator->CurrentIndex(), 2);
    send(QEvent::MouseButtonDblClick, Qt::RightButton);
    send(QEvent::MouseButtonPress, Qt::LeftButton);
    EXPECT_TRUE(slot->latched);

    const std::string file = Folder("disks") + "b.img";
    ChooseFile(file);
    send(QEvent::MouseButtonDblClick, Qt::LeftButton);
    ASSERT_TRUE(DialogShown());
    EXPECT_EQ(Utf8(slot->path), file);
    EXPECT_EQ(Utf8(indicator->GetText()), file);
    EXPECT_EQ(indicator->CurrentIndex(), 0);
}

// An image that the console's MOUNT puts into a slot shows on the slot's indicator, its picture
// and its path, while the machine is stopped and after it starts.
TEST_F(MediaCommandsTest, AConsoleMountShowsOnTheIndicator) {
    emu::DiskImage* slot = Slot(0);
    auto* indicator = dynamic_cast<gui::LabelBase*>(static_cast<gui::Label*>(slot->uiItem));
    ASSERT_NE(indicator, nullptr);
    const std::string file = Folder("disks") + "a.img";
    common::NarrowString line(("MOUNT \"" + file + "\"").c_str());
    window->core->ExecuteCommand(line);
    ASSERT_TRUE(slot->IsMounted());
    for (const bool start : {false, true}) {
        SCOPED_TRACE(start);
        if (start) {
            ASSERT_TRUE(Start());
        }
        window->RefreshStatus(false);
        EXPECT_EQ(indicator->CurrentIndex(), MainWindow::DriveIndicatorImage(slot, start));
        EXPECT_EQ(Utf8(indicator->GetText()), file);
    }
}

}  // namespace
}  // namespace app::test
