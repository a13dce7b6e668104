// SPDX-License-Identifier: GPL-2.0-or-later
// The platform-free parts of the modal windows: the file dialog's list of filters, and the runs
// and callbacks that need no window system.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/locale.h"
#include "gui/file_dialog.h"
#include "gui/message_box.h"
#include "tests/gui/fake_widgets.h"

namespace gui::test {
namespace {

// A file dialog that "runs" by handing a chosen path back.
class ScriptedFileDialog : public Headless<FileDialog> {
public:
    // The count rises before the owner is looked at, so a count of 0 after a call with a null
    // owner shows that ShowModal refused without getting here.
    bool Run(Widget* owner) override {
        ++runs;
        SetResult(kResultOk);
        return owner != nullptr;
    }
    int runs = 0;
};

// Returns an owning std::u16string, so the expectations compare with literals by content.
std::u16string Wide(const common::WideString& text) {
    return text.WStr();
}

using Entries = std::vector<std::pair<std::u16string, std::u16string>>;
using Pairs = std::vector<std::pair<std::u16string, std::u16string>>;

// Adds the entries in the given order and returns what BuildFilters makes of them. Entries hold
// {extension, description} while the result holds {text, patterns}; both aliases are the same
// type, so the compiler catches no mix-up.
Pairs FiltersOf(int32_t mode, const Entries& entries) {
    Headless<FileDialog> dialog;
    dialog.SetMode(mode);
    for (const auto& [extension, description] : entries) {
        common::WideString e;
        common::WideString d;
        e.AssignW(extension.c_str());
        d.AssignW(description.c_str());
        dialog.AddFilter(e, d);
    }
    Pairs pairs;
    for (const FileFilter& filter : dialog.BuildFilters()) {
        pairs.emplace_back(Wide(filter.text), Wide(filter.patterns));
    }
    return pairs;
}

class FileDialogFilterTest : public ::testing::Test {
protected:
    // The registered language and the selection are static and outlive a test, so both are put
    // back here; otherwise the Russian texts would leak into later tests that expect the English
    // ones.
    void TearDown() override {
        common::CLocale::Register(1, nullptr);
        common::CLocale::Select(0);
    }
};

TEST_F(FileDialogFilterTest, TypesBecomeTextAndPatternPairs) {
    struct Case {
        const char* name;
        int32_t mode;
        Entries entries;
        Pairs expected;
    };
    // The rules behind the table: a text lists its patterns with commas, while the patterns
    // themselves are joined by semicolons. In open mode a pair of all concrete patterns comes
    // first if there is at least one; "*" turns into *.* and stays out of that pair. A "*" on its
    // own loses its description to the built-in text, but beside other types it keeps it, as "All
    // (*.*)" shows.
    const Case cases[] = {
        {"open",
         FileDialog::kModeOpen,
         {{u"img", u"Disk image"}, {u"dsk", u"Other"}, {u"*", u"All Files"}},
         {{u"All Supported Files", u"*.img;*.dsk"},
          {u"Disk image (*.img)", u"*.img"},
          {u"Other (*.dsk)", u"*.dsk"},
          {u"All Files (*.*)", u"*.*"}}},
        {"save has no pair of all supported files",
         FileDialog::kModeSave,
         {{u"img", u"Disk image"}, {u"dsk", u"Other"}, {u"*", u"All Files"}},
         {{u"Disk image (*.img)", u"*.img"},
          {u"Other (*.dsk)", u"*.dsk"},
          {u"All Files (*.*)", u"*.*"}}},
        {"every file alone, whatever its description",
         FileDialog::kModeOpen,
         {{u"*", u"Anything"}},
         {{u"All Files (*.*)", u"*.*"}}},
        {"no type", FileDialog::kModeOpen, {}, {{u"All Files (*.*)", u"*.*"}}},
        {"neighbours of one description share a group",
         FileDialog::kModeOpen,
         {{u"img", u"Floppy image"}, {u"ima", u"Floppy image"}, {u"*", u"All Files"}},
         {{u"All Supported Files", u"*.img;*.ima"},
          {u"Floppy image (*.img,*.ima)", u"*.img;*.ima"},
          {u"All Files (*.*)", u"*.*"}}},
        {"a description met again later opens a new group",
         FileDialog::kModeSave,
         {{u"img", u"A"}, {u"dsk", u"B"}, {u"ima", u"A"}},
         {{u"A (*.img)", u"*.img"}, {u"B (*.dsk)", u"*.dsk"}, {u"A (*.ima)", u"*.ima"}}},
        {"every file between two types leaves no empty pattern",
         FileDialog::kModeOpen,
         {{u"img", u"A"}, {u"*", u"All"}, {u"dsk", u"B"}},
         {{u"All Supported Files", u"*.img;*.dsk"},
          {u"A (*.img)", u"*.img"},
          {u"All (*.*)", u"*.*"},
          {u"B (*.dsk)", u"*.dsk"}}},
        {"an empty extension adds nothing; an empty description shows the extension",
         FileDialog::kModeOpen,
         {{u"", u"Ignored"}, {u"img", u""}},
         {{u"All Supported Files", u"*.img"}, {u"img (*.img)", u"*.img"}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FiltersOf(c.mode, c.entries), c.expected) << c.name;
    }
}

TEST_F(FileDialogFilterTest, TextsOfTheCurrentLanguage) {
    // Static because the registry keeps a pointer to it until TearDown, which runs after the
    // locals of this body are gone.
    static const common::CLocale_Rus russian;
    common::CLocale::Register(1, &russian);
    common::CLocale::Select(1);
    // Only the built-in text comes from the language; the description is the caller's and passes
    // through as given.
    EXPECT_EQ(FiltersOf(FileDialog::kModeOpen, {{u"img", u"Образ"}}),
              (Pairs{{u"Все поддерживаемые форматы", u"*.img"}, {u"Образ (*.img)", u"*.img"}}));
    EXPECT_EQ(FiltersOf(FileDialog::kModeOpen, {}), (Pairs{{u"Все файлы (*.*)", u"*.*"}}));
}

// A plain function pointer carries no state, so the count lives in the widget's tag. This suits
// Headless widgets, whose tag is free; a Recording widget keeps the address of its record there,
// and counting would corrupt it.
void CountCall(Widget* dialog) {
    ++dialog->Tag();
}

TEST(ModalWindowTest, CallbackRunsOnlyAfterARunThatWasAllowed) {
    FakeWindow owner(100, 100);
    ScriptedFileDialog dialog;
    // Three refusals, each with one thing wrong: the flag is false, the callback is null, the
    // owner is null. None may reach Run.
    EXPECT_FALSE(dialog.ShowModal(&owner, &CountCall, false));
    EXPECT_FALSE(dialog.ShowModal(&owner, nullptr, true));
    EXPECT_FALSE(dialog.ShowModal(nullptr, &CountCall, true));
    EXPECT_EQ(dialog.runs, 0);
    EXPECT_TRUE(dialog.ShowModalWithPath(&owner, &CountCall, common::PathString("/tmp")));
    EXPECT_EQ(dialog.runs, 1);
    // The tag went from 0 to 1: one callback for the one run, and none left over from the refused
    // calls.
    EXPECT_EQ(dialog.Tag(), 1u);
    EXPECT_EQ(Wide(dialog.GetPath()), u"/tmp");
    EXPECT_TRUE(dialog.RunWithPath(&owner, common::PathString("/var")));
    // The scripted Run chooses no path itself, so the path read back is the one handed in. The tag
    // stays at 1 because RunWithPath takes no callback.
    EXPECT_EQ(Wide(dialog.GetPath()), u"/var");
    EXPECT_EQ(dialog.Tag(), 1u);
}

TEST(ModalWindowTest, WithoutAWindowSystemNothingRuns) {
    FakeWindow owner(100, 100);
    Headless<Dialog> dialog;
    Headless<MessageBoxDialog> box;
    EXPECT_TRUE(dialog.IsModal());
    EXPECT_EQ(dialog.GetPlacement(), 1);
    // Headless does not override Run, so this exercises the base class's own answer. The owner is
    // valid, which rules out a missing owner as the cause of the false.
    EXPECT_FALSE(dialog.RunModal(&owner));
    // Ending needs no run in progress: the result is stored all the same.
    EXPECT_TRUE(dialog.EndModal(5));
    EXPECT_EQ(dialog.GetResult(), 5);
    // The text and title are stored even though the box can't be shown, and the tag left at 0
    // shows that the callback was skipped.
    EXPECT_FALSE(box.ShowMessageWithCallback(&owner, &CountCall, common::WideString("Sure?"),
                                             common::WideString("Confirmation")));
    EXPECT_EQ(Wide(box.GetText()), u"Sure?");
    EXPECT_EQ(Wide(box.GetTitle()), u"Confirmation");
    EXPECT_EQ(box.Tag(), 0u);
}

}  // namespace
}  // namespace gui::test
