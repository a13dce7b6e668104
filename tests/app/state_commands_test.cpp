// SPDX-License-Identifier: GPL-2.0-or-later
#include "desktop_test_support.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "emu/storage/disk_image.h"
#include "gui/labels.h"
#include "support/temporary_name.h"

namespace app::test {
namespace {

// Drives the save-state and load-state keys of an open main window and checks what follows: the
// message box, the snapshot file and whether the machine runs or is paused. A test arms an answer
// first and presses the key second, because the question is handled inside the key call and
// BoxShown is read right after it. What the box showed lands in shared fields that the test then
// compares. Failing saves and loads bring a second box, for which a separate helper chains two
// answers. The last tests close the window while a settings file cannot be written.
class StateCommandsTest : public RunningProgramFixture {
protected:
    void SetUp() override { ASSERT_TRUE(Open()); }
    // The path is joined without a separator, so D() has to end in one.
    std::string SnapshotFile() const { return program.D() + "states/qor_xt.sav"; }
    // Answers the next message box with Yes or No, noting what it showed.
    void Answer(bool yes) {
        // Replaces the answer armed before, so BoxShown speaks only of the latest one. Call it
        // before the key press that opens the box.
        answer_ = std::make_unique<ModalAnswer>([this, yes](QWidget* modal) {
            // Read while the box is still open, because the pause is over again once the command
            // has ended.
            pausedInBox = window->core->paused;
            NoteAndClick(modal, yes ? QMessageBox::Yes : QMessageBox::No, &seen);
        });
    }
    // False before the first Answer, and also when an armed answer met no box.
    bool BoxShown() const { return answer_ && answer_->Answered(); }
    void PressKey(int key) {
        MainWindow::OnKey(window, key, true);
        MainWindow::OnKey(window, key, false);
    }

    // Arming a new answer does not clear this or pausedInBox, so check BoxShown before reading
    // them.
    BoxSeen seen;
    bool pausedInBox = false;

private:
    std::unique_ptr<ModalAnswer> answer_;
};

TEST_F(StateCommandsTest, F11AsksBeforeSavingAndTheMachineRunsOn) {
    // Stopped: nothing is asked or saved, and the entry is disabled.
    Answer(true);
    PressKey(MainWindow::kSaveStateKey);
    // Gives a box that was merely queued the chance to appear, so that the check below means
    // something.
    QCoreApplication::processEvents();
    EXPECT_FALSE(BoxShown());
    menu->RefreshAll();
    EXPECT_FALSE(menu->saveStateItem->enabled);

    ASSERT_TRUE(Start());
    // No comes before Yes: the refusal is proved by the missing file, which the later save
    // creates.
    Answer(false);
    PressKey(MainWindow::kSaveStateKey);
    ASSERT_TRUE(BoxShown());
    EXPECT_EQ(seen.text, "SAVE emulation state?");
    EXPECT_EQ(seen.caption, "Confirmation");
    EXPECT_EQ(seen.icon, QMessageBox::Question);
    EXPECT_TRUE(pausedInBox);
    EXPECT_FALSE(std::filesystem::exists(SnapshotFile()));
    // A refusal has to lift the pause as well, not just leave the file unwritten.
    EXPECT_FALSE(window->core->paused);

    Answer(true);
    PressKey(MainWindow::kSaveStateKey);
    ASSERT_TRUE(BoxShown());
    EXPECT_TRUE(std::filesystem::exists(SnapshotFile()));
    EXPECT_TRUE(window->core->running);
    EXPECT_FALSE(window->core->paused);
}

TEST_F(StateCommandsTest, F12AsksARunningMachineAndLoadsAStoppedOneAtOnce) {
    // Made absolute because the same string is compared with the indicator's text after the load.
    const std::string file = std::filesystem::absolute("a.img").string();
    emu::test::InstalledProgram::WriteFile(file, std::vector<uint8_t>(368640, 0xF6));
    ASSERT_TRUE(Start());
    ASSERT_TRUE(window->core->GetDrive(0)->Open(common::PathString(file.c_str())));
    Answer(true);
    PressKey(MainWindow::kSaveStateKey);
    ASSERT_TRUE(BoxShown());
    ASSERT_TRUE(std::filesystem::exists(SnapshotFile()));

    // The slot changes after the save; the load brings the saved image back to the indicator.
    window->core->Pause(false);
    // The slot is changed between Pause and Resume, so the machine is not running on while its
    // drive is closed.
    window->core->GetDrive(0)->Close();
    window->core->Resume();
    Answer(true);
    PressKey(MainWindow::kLoadStateKey);
    ASSERT_TRUE(BoxShown());
    EXPECT_EQ(seen.text, "LOAD emulation state!");
    EXPECT_EQ(seen.caption, "Confirmation");
    EXPECT_EQ(seen.icon, QMessageBox::Information);
    // The load may finish after the key call returns, hence the wait. The drive was closed above,
    // so a mounted image can only come from the snapshot.
    ASSERT_TRUE(WaitFor([&] { return window->core->GetDrive(0)->IsMounted(); }));
    // The cast is unchecked and relies on uiItem holding a gui::Label.
    auto* indicator = static_cast<gui::Label*>(window->core->GetDrive(0)->uiItem);
    ASSERT_NE(indicator, nullptr);
    EXPECT_EQ(Utf8(dynamic_cast<gui::Control*>(indicator)->GetText()), file);
    // The remainder folds indices 3, 7 and 11 together, so any of them fails the check.
    EXPECT_NE(dynamic_cast<gui::LabelBase*>(indicator)->CurrentIndex() % 4, 3);

    window->core->Stop();
    // A running machine would bring the question, so the key is pressed only once running is
    // false.
    ASSERT_TRUE(WaitFor([&] { return !window->core->running.load(); }));
    // Armed although no box is expected: one that did appear would be noted by BoxShown.
    Answer(true);
    PressKey(MainWindow::kLoadStateKey);
    EXPECT_FALSE(BoxShown());
    // Loading into a stopped machine also sets it running.
    EXPECT_TRUE(WaitFor([&] { return window->core->running.load(); }));
}

// Answers the question with Yes and notes the error box that may follow, closing it with OK.
class FailureAnswer {
public:
    FailureAnswer()
        : question_([this](QWidget* modal) {
              // A failed assertion here leaves only the callback, with no button clicked.
              auto* box = qobject_cast<QMessageBox*>(modal);
              ASSERT_NE(box, nullptr);
              // The second answer is armed before Yes is clicked, because the click lets the
              // command go on to fail and open the error box.
              error_ = std::make_unique<ModalAnswer>(
                  [this](QWidget* next) { NoteAndClick(next, QMessageBox::Ok, &seen); });
              box->button(QMessageBox::Yes)->click();
          }) {}
    // Stays false until the question has been answered, since error_ does not exist before that.
    bool Told() const { return error_ && error_->Answered(); }

    BoxSeen seen;

private:
    // Both callbacks keep this, so the object must stay at its address while a box can still
    // appear.
    ModalAnswer question_;
    std::unique_ptr<ModalAnswer> error_;
};

// A save or load that fails says so with the file's full path and the reason.
TEST_F(StateCommandsTest, AFailedSaveOrLoadIsToldWithThePathAndTheReason) {
    // A file where the states folder should be: nothing can be written there.
    program.MakeDataFolder();
    // With a plain file in the middle of the path, opening the snapshot fails with ENOTDIR, the
    // source of "Not a directory" in both messages.
    emu::test::InstalledProgram::WriteFile(program.D() + "states", {'x'});
    ASSERT_TRUE(Start());
    {
        FailureAnswer answer;
        PressKey(MainWindow::kSaveStateKey);
        ASSERT_TRUE(WaitFor([&] { return answer.Told(); }));
        EXPECT_EQ(answer.seen.text,
                  "The state could not be saved to \"" + SnapshotFile() + "\": Not a directory.");
        EXPECT_EQ(answer.seen.caption, "Error");
        EXPECT_EQ(answer.seen.icon, QMessageBox::Critical);
        EXPECT_TRUE(window->core->running);
    }
    {
        FailureAnswer answer;
        PressKey(MainWindow::kLoadStateKey);
        ASSERT_TRUE(WaitFor([&] { return answer.Told(); }));
        EXPECT_EQ(answer.seen.text, "The state could not be loaded from \"" + SnapshotFile() +
                                        "\": Not a directory.");
        EXPECT_TRUE(window->core->running);
    }
    // A file that is no snapshot: the snapshot's own reason.
    std::filesystem::remove(program.D() + "states");
    // The plain file had to go first, since its name is now needed for the folder. These five
    // bytes can be read but are no snapshot.
    emu::test::InstalledProgram::WriteFile(SnapshotFile(), {'n', 'o', 't', ' ', 'a'});
    FailureAnswer answer;
    PressKey(MainWindow::kLoadStateKey);
    ASSERT_TRUE(WaitFor([&] { return answer.Told(); }));
    EXPECT_EQ(answer.seen.text, "The state could not be loaded from \"" + SnapshotFile() +
                                    "\": incorrect version or format.");
}

// Settings that cannot be written when the window closes are told too.
TEST_F(StateCommandsTest, SettingsThatCannotBeWrittenAreTold) {
    const std::string file = Utf8(emu::AppSettings::FileToWrite());
    // A folder occupies the temporary name, so writing there fails with EISDIR. The message still
    // names the real settings file.
    std::filesystem::create_directories(test_support::TemporaryFor(file, ".tmp"));
    BoxSeen seen;
    ModalAnswer answer([&](QWidget* modal) { NoteAndClick(modal, QMessageBox::Ok, &seen); });
    window->Close();
    // The window has to close even though its settings were not written.
    ASSERT_TRUE(WaitFor([&] { return !window->IsCreated(); }));
    EXPECT_TRUE(answer.Answered());
    EXPECT_EQ(seen.text, "The settings could not be saved to \"" + file + "\": Is a directory.");
}

// So is a machine settings file that cannot be written when the machine is let go as the window
// closes.
TEST_F(StateCommandsTest, MachineSettingsThatCannotBeWrittenAreTold) {
    const std::string file = program.D() + "settings/qor_xt.ini";
    // This file's temporary name ends in ".new", not in ".tmp" as for the program's settings.
    std::filesystem::create_directories(test_support::TemporaryFor(file, ".new"));
    std::vector<std::string> texts;
    ModalAnswer answer([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        // Each call adds a text, so the comparison with a one-element list also fails if the
        // callback runs twice.
        texts.push_back(box->text().toStdString());
        box->button(QMessageBox::Ok)->click();
    });
    window->Close();
    ASSERT_TRUE(WaitFor([&] { return !window->IsCreated(); }));
    EXPECT_TRUE(answer.Answered());
    EXPECT_EQ(texts, std::vector<std::string>{"The settings could not be saved to \"" + file +
                                              "\": Is a directory."});
}

}  // namespace
}  // namespace app::test
