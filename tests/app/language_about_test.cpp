// SPDX-License-Identifier: GPL-2.0-or-later
#include "desktop_test_support.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <atomic>
#include <string>
#include <thread>
#include <tuple>

#include "app/main_window.h"
#include "common/locale.h"
#include "gui/button.h"
#include "gui/labels.h"
#include "gui/qt/qt_dialog.h"
#include "gui/units.h"

namespace app::test {
namespace {

std::string Caption(gui::MenuItem* entry) {
    return Utf8(entry->text);
}

std::string ButtonCaption(gui::Control* button) {
    auto* pushButton = dynamic_cast<gui::PushButton*>(button);
    return pushButton != nullptr ? Utf8(pushButton->GetCaption()) : "(no button)";
}

class LanguageTest : public ProgramFixture {
protected:
    void TearDown() override {
        ProgramFixture::TearDown();
        common::CLocale::Select(common::CLocale::kEnglish);
    }
    gui::MenuItem* LanguageEntry(const char* name) {
        return EntryNamed(EntryWithText(menu->settingsMenu, 0), name);
    }
    void Choose(const char* name) {
        gui::MenuItem* entry = LanguageEntry(name);
        ASSERT_NE(entry, nullptr) << name;
        entry->parent->Invoke(entry->position);
    }
};

TEST_F(LanguageTest, RussianRetextsMenusAndButtonsAtOnceAndSurvivesARestart) {
    ASSERT_TRUE(Open());
    menu->RefreshAll();
    EXPECT_TRUE(LanguageEntry("English")->checked);
    Choose("Russian");
    EXPECT_EQ(Caption(menu->GetChild(0)), "Эмуляция");
    EXPECT_EQ(Caption(EntryWithText(menu->settingsMenu, 0)), "Язык (Languadge)");
    EXPECT_EQ(ButtonCaption(window->startButton), "Старт");
    EXPECT_EQ(ButtonCaption(window->pauseButton), "Пауза");
    EXPECT_EQ(ButtonCaption(window->stopButton), "Стоп");
    // The names of the languages stay as they are, and the check mark moves.
    ASSERT_NE(LanguageEntry("English"), nullptr);
    EXPECT_FALSE(LanguageEntry("English")->checked);
    EXPECT_TRUE(LanguageEntry("Russian")->checked);

    // The settings keep the choice for the next start.
    window->Close();
    ASSERT_TRUE(WaitFor([&] { return !window->IsCreated(); }));
    CloseWindow();
    common::CLocale::Select(common::CLocale::kEnglish);
    ASSERT_TRUE(Reopen());
    EXPECT_EQ(window->settings.guiLanguadge, 1);
    EXPECT_EQ(Caption(menu->GetChild(0)), "Эмуляция");

    Choose("English");
    EXPECT_EQ(Caption(menu->GetChild(0)), "Emulation");
    EXPECT_EQ(ButtonCaption(window->startButton), "Start");
}

// The language menu switches the tables while a machine runs, the caption takes the status text
// and another thread asks for texts all the while (the sanitizer build's thread checker watches
// this test): every text that thread reads is whole, in one language or the other. The machine
// runs behind the debugger console, so that only the caption and the texts meet its thread.
TEST_F(LanguageTest, SwitchingWhileAMachineRunsAndTextsAreReadElsewhere) {
    ASSERT_TRUE(Open());
    window->core->Start(false, true);
    ASSERT_TRUE(WaitFor([&] { return window->core->loopActive.load(); }));
    const std::u16string english = u"Speed";
    const std::u16string russian = u"Скорость";
    std::atomic<bool> done = false;
    std::atomic<int> reads = 0;
    std::atomic<int> torn = 0;
    std::thread reader([&] {
        while (!done.load()) {
            const common::WideString text = common::CLocale::GetText(85);
            const std::u16string read(text.WStr(), static_cast<size_t>(text.Length()));
            if (read != english && read != russian) {
                torn.fetch_add(1);
            }
            reads.fetch_add(1);
        }
    });
    for (int i = 0; i < 40; ++i) {
        Choose(i % 2 == 0 ? "Russian" : "English");
        window->UpdateTitle();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // On a busy host the reader may not have run yet: each table is read at least once.
        const int before = reads.load();
        while (reads.load() == before) {
            std::this_thread::yield();
        }
    }
    done = true;
    reader.join();
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(torn.load(), 0);
    EXPECT_TRUE(window->core->running);
    // The caption follows the last choice.
    EXPECT_NE(Utf8(window->GetTitle()).find("Speed="), std::string::npos)
        << Utf8(window->GetTitle());
    window->core->Stop();
}

// The entry of a model node with the text id in the tree below menu, or null.
gui::MenuItem* ModelEntryWithText(gui::MenuItem* menu, int textId) {
    for (int i = 0; menu != nullptr && i < menu->Count(); ++i) {
        gui::MenuItem* entry = menu->GetChild(i);
        if (entry->tag != 0 && entry->textId == textId) {
            return entry;
        }
        if (gui::MenuItem* found = ModelEntryWithText(entry, textId)) {
            return found;
        }
    }
    return nullptr;
}

// A model entry that is chosen keeps its caption (and its submenu's) in the current language,
// whether its machine was built before the switch to Russian or in Russian.
TEST_F(LanguageTest, AChosenModelEntryKeepsItsCaptionInTheCurrentLanguage) {
    ASSERT_TRUE(Open());
    for (const bool restarted : {false, true}) {
        SCOPED_TRACE(restarted ? "machine built in Russian" : "machine built in English");
        if (restarted) {
            window->Close();
            ASSERT_TRUE(WaitFor([&] { return !window->IsCreated(); }));
            CloseWindow();
            ASSERT_TRUE(Reopen());
        } else {
            Choose("Russian");
        }
        // "Ignore equal console strings" in Settings, and a rate of "Sync Frequency" in Computer.
        for (const auto& [top, textId, parentId] :
             {std::tuple{menu->settingsMenu, 39, -1}, std::tuple{menu->computerMenu, 36, 33}}) {
            gui::MenuItem* entry = ModelEntryWithText(top, textId);
            ASSERT_NE(entry, nullptr) << textId;
            entry->parent->Invoke(entry->position);
            EXPECT_EQ(Caption(entry), Utf8(common::CLocale::GetText(textId))) << textId;
            common::WideString english;
            ASSERT_TRUE(common::CLocale_Eng().LookUp(textId, &english));
            EXPECT_NE(Caption(entry), Utf8(english)) << textId;
            if (parentId >= 0) {
                EXPECT_EQ(entry->parent->textId, parentId);
                EXPECT_EQ(Caption(entry->parent), Utf8(common::CLocale::GetText(parentId)));
            }
        }
    }
}

class AboutBoxTest : public RunningProgramFixture {
protected:
    void SetUp() override { ASSERT_TRUE(Open()); }
    void TearDown() override {
        RunningProgramFixture::TearDown();
        gui::ResetScreenMetrics();
    }
    struct Seen {
        bool shown = false;
        QRect geometry;
        std::string title;
        int titlePoints = 0;
        std::string version;
        int versionPoints = 0;
        bool paused = false;
    };
    // Opens the box, notes what it shows and closes it with OK.
    Seen OpenAbout() {
        Seen seen;
        ModalAnswer answer([&](QWidget* modal) {
            seen.shown = true;
            seen.geometry = modal->frameGeometry();
            seen.title = modal->windowTitle().toStdString();
            seen.paused = window->core->paused;
            auto* box = dynamic_cast<gui::qt::QtDialog*>(gui::qt::QtWidget::FromNative(modal));
            ASSERT_NE(box, nullptr);
            for (int i = 0; i < box->GetChildCount(); ++i) {
                auto* panel = dynamic_cast<gui::Panel*>(box->GetChild(i));
                if (panel == nullptr || panel->GetChildCount() == 0) {
                    continue;
                }
                auto* view = dynamic_cast<gui::TextView*>(panel->GetChild(0));
                ASSERT_NE(view, nullptr);
                const std::string text = Utf8(view->DisplayText());
                (i == 0 ? seen.titlePoints : seen.versionPoints) = view->TextFont().GetSize();
                if (i != 0) {
                    seen.version = text;
                }
            }
            box->EndModal(1);
        });
        gui::MenuItem* about = EntryWithText(menu->helpMenu, 5);
        about->parent->Invoke(about->position);
        return seen;
    }
};

TEST_F(AboutBoxTest, TheBoxCentredOverTheWindowShowsTitleAndVersion) {
    const Seen seen = OpenAbout();
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.geometry.size(), QSize(392, 236));
    QWidget* frame = window->NativeWindow();
    EXPECT_NEAR(seen.geometry.center().x(), frame->frameGeometry().center().x(), 2);
    EXPECT_NEAR(seen.geometry.center().y(), frame->frameGeometry().center().y(), 2);
    EXPECT_EQ(seen.title, "About");
    EXPECT_EQ(seen.titlePoints, 19);
    EXPECT_EQ(seen.versionPoints, 9);
    common::NarrowString build;
    common::BuildInfo::Text(build);
    EXPECT_EQ(seen.version, "Version 0.95 (" + std::string(build.CStr()) + ")");
}

TEST_F(AboutBoxTest, InRussianTheTitleAndTheWordBeforeTheNumberChange) {
    common::CLocale::Select(1);
    const std::string word = Utf8(common::CLocale::GetText(2));
    const Seen seen = OpenAbout();
    common::CLocale::Select(common::CLocale::kEnglish);
    EXPECT_EQ(seen.title, "О программе");
    EXPECT_EQ(seen.version.rfind(word + " 0.95", 0), 0u) << seen.version;
    EXPECT_NE(word, "Version");
}

TEST_F(AboutBoxTest, AboveA130DpiScreenTheTypeIsSmaller) {
    gui::ResetScreenMetrics();
    gui::InitScreenMetrics(144, 144);
    const Seen seen = OpenAbout();
    EXPECT_EQ(seen.titlePoints, 17);
    EXPECT_EQ(seen.versionPoints, 7);
}

TEST_F(AboutBoxTest, ARunningMachineIsPausedWhileTheBoxIsOpen) {
    window->core->Start(false, false);
    ASSERT_TRUE(WaitFor([&] { return window->core->loopActive.load(); }));
    Seen seen = OpenAbout();
    EXPECT_TRUE(seen.paused);
    EXPECT_FALSE(window->core->paused);
    // A machine paused before stays paused.
    window->core->Pause(false);
    seen = OpenAbout();
    EXPECT_TRUE(seen.paused);
    EXPECT_TRUE(window->core->paused);
    window->core->Resume();
}

}  // namespace
}  // namespace app::test
