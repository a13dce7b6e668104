// SPDX-License-Identifier: GPL-2.0-or-later
// A host without sound: the chosen output cannot open, and Start still boots FreeDOS to its
// prompt. The window tells why once, in the current language, naming the output and the Sound
// menu, and the menu keeps the user's choice.
#include "desktop_test_support.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QThread>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/main_window.h"
#include "common/locale.h"
#include "emu/control/screen_text.h"
#include "emu/storage/disk_image.h"
#include "support/shared_material.h"

namespace app::test {
namespace {

const char kFloppy[] = "ext/freedos-bootdisks/freedos.boot.disk.360K.img";

// Sets an environment variable for the scope and puts the old value back.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
            hadOld_ = true;
        }
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment() {
        if (hadOld_) {
            setenv(name_, old_.c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* name_;
    std::string old_;
    bool hadOld_ = false;
};

class SoundFailureTest : public RunningProgramFixture {
protected:
    void TearDown() override {
        RunningProgramFixture::TearDown();
        common::CLocale::Select(common::CLocale::kEnglish);
    }

    // The 80x25 text page 0, one line per row, read while the loop is parked.
    std::string ScreenText() { return emu::test::ScreenText(*window->core); }

    // Start from the Emulation menu; the message box that follows is noted and closed with OK.
    void StartAndAnswer() {
        box_ = std::make_unique<ModalAnswer>(
            [this](QWidget* modal) { NoteAndClick(modal, QMessageBox::Ok, &seen); });
        menu->startItem->parent->Invoke(menu->startItem->position);
    }
    bool Told() const { return box_ && box_->Answered(); }

    // Waits, handling events, until the screen shows text. Each read parks the loop at its safe
    // point, so reads come at most every 50 ms: reads back to back would leave the loop a slice
    // between them, and where the host's sleeps are coarse it would barely move.
    bool WaitForScreen(const char* wanted, int milliseconds) {
        QElapsedTimer clock;
        clock.start();
        QElapsedTimer sinceRead;
        while (true) {
            sinceRead.start();
            if (ScreenText().find(wanted) != std::string::npos) {
                return true;
            }
            do {
                if (clock.elapsed() > milliseconds) {
                    return false;
                }
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                QThread::msleep(5);
            } while (sinceRead.elapsed() < 50);
        }
    }

    BoxSeen seen;

private:
    std::unique_ptr<ModalAnswer> box_;
};

TEST_F(SoundFailureTest, StartBootsSilentlyAndTellsWhyOnceWhenTheOutputCannotOpen) {
    QDE_SHARED_PATH(floppy, kFloppy);
    // ALSA's "default" names a card the host does not have; the desktop's sound server is not
    // where PULSE_SERVER points.
    const std::string folder = std::filesystem::absolute(".").string();
    const std::string alsaConfig = folder + "/no-card.conf";
    std::ofstream(alsaConfig) << "pcm.!default {\n    type hw\n    card \"NoSuchCard\"\n}\n";
    const ScopedEnvironment alsa("ALSA_CONFIG_PATH", alsaConfig);
    const ScopedEnvironment pulse("PULSE_SERVER", "unix:" + folder + "/no-sound-server");
    struct Case {
        const char* output;
        int language;
        const char* reason;
        const char* start;
        const char* caption;
    };
    const Case cases[] = {
        {"ALSA", common::CLocale::kEnglish, "Can not open ALSA PCM \"default\" (No such device)",
         "The sound output \"ALSA\" cannot play: ", "Sound"},
        {"Desktop audio", common::CLocale::kRussian, "Can not open desktop audio (",
         "Звуковой вывод \"Desktop audio\" не может играть: ", "Звук"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        ASSERT_TRUE(Open({.sound = c.output}));
        common::CLocale::Select(c.language);
        // A copy of the read-only shared image, made writable by its owner so that the next
        // case can copy over it without the rights to override the file's modes.
        const std::string image = folder + "/dos.img";
        std::filesystem::copy_file(floppy, image,
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::permissions(image, std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add);
        // The drive list of the case before may have mounted it already.
        window->core->GetDrive(0)->Close();
        ASSERT_TRUE(window->core->GetDrive(0)->Open(common::PathString(image.c_str())));
        window->core->sync = false;

        StartAndAnswer();
        ASSERT_TRUE(WaitFor([&] { return Told(); }, 10000)) << "no message";
        EXPECT_EQ(seen.text.rfind(c.start, 0), 0u) << seen.text;
        EXPECT_NE(seen.text.find(c.reason), std::string::npos) << seen.text;
        EXPECT_EQ(seen.caption, c.caption);
        EXPECT_EQ(seen.icon, QMessageBox::Warning);
        EXPECT_EQ(seen.buttons, QMessageBox::Ok);
        // The machine runs on, silent, to the prompt.
        ASSERT_TRUE(window->core->running);
        EXPECT_TRUE(WaitForScreen("A:\\>", 60000)) << ScreenText();

        // The Sound menu and the settings keep the user's choice.
        menu->RefreshAll();
        gui::MenuItem* chosen = EntryNamed(menu->soundMenu, c.output);
        ASSERT_NE(chosen, nullptr);
        EXPECT_TRUE(chosen->checked);
        EXPECT_STREQ(window->settings.GetSoundOutput(window->settings.soundOutputIndex)->GetName(),
                     c.output);

        // Told once: the next start of the same output stays silent without a box.
        window->core->Stop();
        StartAndAnswer();
        EXPECT_FALSE(WaitFor([&] { return Told(); }, 1500));
        EXPECT_TRUE(window->core->running);
        window->core->Stop();
        CloseWindow();
        common::CLocale::Select(common::CLocale::kEnglish);
    }
}

// A machine whose ROM files are missing stops at once after Start: a box saying that "the
// machine runs without sound" would be wrong then, and none comes. The failure is told when a
// machine that runs meets it.
TEST_F(SoundFailureTest, AMachineThatCannotStartIsNotSaidToRunWithoutSound) {
    const std::string folder = std::filesystem::absolute(".").string();
    const std::string alsaConfig = folder + "/no-card.conf";
    std::ofstream(alsaConfig) << "pcm.!default {\n    type hw\n    card \"NoSuchCard\"\n}\n";
    const ScopedEnvironment alsa("ALSA_CONFIG_PATH", alsaConfig);
    ASSERT_TRUE(Open({.sound = "ALSA"}));
    gui::MenuItem* ibm = EntryNamed(menu->computerMenu, "IBM PC 5150");
    ASSERT_NE(ibm, nullptr);
    ibm->parent->Invoke(ibm->position);

    StartAndAnswer();
    ASSERT_TRUE(WaitFor([&] { return !window->core->running; }, 10000));
    EXPECT_FALSE(WaitFor([&] { return Told(); }, 1500)) << seen.text;

    gui::MenuItem* qor = EntryNamed(menu->computerMenu, "Qor PC/XT");
    ASSERT_NE(qor, nullptr);
    qor->parent->Invoke(qor->position);
    StartAndAnswer();
    ASSERT_TRUE(WaitFor([&] { return Told(); }, 10000)) << "no message";
    EXPECT_EQ(seen.text.rfind("The sound output \"ALSA\" cannot play: ", 0), 0u) << seen.text;
    EXPECT_TRUE(window->core->running);
    window->core->Stop();
}

}  // namespace
}  // namespace app::test
