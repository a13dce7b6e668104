// SPDX-License-Identifier: GPL-2.0-or-later
#include "gui/menu.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/locale.h"

namespace gui {
namespace {

// Tests the menu classes against a fake native side that keeps menus as plain lists. SetUp
// installs the fake as the process-wide mirror, the menu objects then send it their changes, and
// the tests compare its lists and its log with the objects' own fields. What both sides share is
// the position of an entry: an object names its native entry by index, so each insertion or
// removal has to keep the two in step. Handlers append to one global list of calls, which shows
// the order they ran in and the index each was given.
std::string Narrow(const common::WideString& text) {
    return text.CStr();
}

// Native menus as lists of entries, and a log of the calls that changed them.
class FakeMirror : public MenuMirror {
public:
    // A separator has an empty text and is told apart by its flag; sub is null unless the entry
    // opens another menu.
    struct Entry {
        std::string text;
        bool separator = false;
        bool enabled = true;
        bool checked = false;
        NativeMenu sub = nullptr;
    };
    struct Menu {
        bool bar = false;
        PopupMenu* popup = nullptr;
        std::vector<Entry> entries;
    };

    // The handle is the address of the Menu. Each one has its own allocation, so handles stay
    // valid when the vector grows. Nothing takes menus out of the vector, so a test can still look
    // into one after its owner has released it.
    NativeMenu CreateMenu(bool bar, PopupMenu* popup) override {
        if (failCreate) {
            return nullptr;
        }
        menus.push_back(std::make_unique<Menu>(Menu{bar, popup, {}}));
        return menus.back().get();
    }
    bool AppendItem(NativeMenu menu, const common::WideString& text) override {
        return Append(menu, Entry{Narrow(text)});
    }
    bool AppendSeparator(NativeMenu menu) override {
        Entry entry;
        entry.separator = true;
        return Append(menu, entry);
    }
    bool AppendSubMenu(NativeMenu menu, NativeMenu subMenu,
                       const common::WideString& text) override {
        Entry entry{Narrow(text)};
        entry.sub = subMenu;
        return Append(menu, entry);
    }
    // The call is logged before the position is checked, so one with a bad position still shows in
    // the log although it changes nothing.
    void SetText(NativeMenu menu, int position, const common::WideString& text) override {
        Log("text", menu, position);
        if (Entry* entry = At(menu, position)) {
            entry->text = Narrow(text);
        }
    }
    void SetEnabled(NativeMenu menu, int position, bool enabled) override {
        Log("enable", menu, position);
        if (Entry* entry = At(menu, position)) {
            entry->enabled = enabled;
        }
    }
    void SetChecked(NativeMenu menu, int position, bool checked) override {
        Log("check", menu, position);
        if (Entry* entry = At(menu, position)) {
            entry->checked = checked;
        }
    }
    // Entries behind the erased one move down by one, as the position fields of the menu items
    // must too.
    void Delete(NativeMenu menu, int position) override {
        Log("delete", menu, position);
        auto& entries = static_cast<Menu*>(menu)->entries;
        if (position >= 0 && position < static_cast<int>(entries.size())) {
            entries.erase(entries.begin() + position);
        }
    }
    void DrawMenuBar(NativeWindow) override { ++barRedraws; }
    // Only a log entry is made, with -1 because no position is involved. The Menu stays readable
    // until the fake itself is destroyed.
    void ReleaseMenu(NativeMenu menu) override { Log("release", menu, -1); }

    // The cast is unchecked: the handle must be one that CreateMenu of this fake returned, and not
    // null.
    Menu& Of(NativeMenu menu) { return *static_cast<Menu*>(menu); }
    std::vector<std::string> Texts(NativeMenu menu) {
        std::vector<std::string> texts;
        for (const Entry& entry : Of(menu).entries) {
            texts.push_back(entry.separator ? "-" : entry.text);
        }
        return texts;
    }

    std::vector<std::unique_ptr<Menu>> menus;
    std::vector<std::string> log;
    int barRedraws = 0;
    bool failCreate = false;
    bool failAppend = false;

private:
    // A refused append leaves both the entries and the log untouched. A successful one logs the
    // index the new entry is about to get, which is the size before the push.
    bool Append(NativeMenu menu, const Entry& entry) {
        if (failAppend) {
            return false;
        }
        Log("append", menu, static_cast<int>(Of(menu).entries.size()));
        Of(menu).entries.push_back(entry);
        return true;
    }
    // Gives null for a position outside the list. The pointer is good only until the entries
    // change.
    Entry* At(NativeMenu menu, int position) {
        auto& entries = Of(menu).entries;
        return position >= 0 && position < static_cast<int>(entries.size())
                   ? &entries[static_cast<size_t>(position)]
                   : nullptr;
    }
    // Lines read "what menu:position", with menus numbered in order of creation: "append 0:2" is
    // the third entry of the first menu.
    void Log(const char* what, NativeMenu menu, int position) {
        log.push_back(std::string(what) + " " + std::to_string(IndexOf(menu)) + ":" +
                      std::to_string(position));
    }
    // Searches by address, so a null or foreign handle is simply not found and gives -1 without
    // being followed.
    int IndexOf(NativeMenu menu) {
        for (size_t i = 0; i < menus.size(); ++i) {
            if (menus[i].get() == menu) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }
};

// Handler calls as "name:index:op".
std::vector<std::string> calls;

// Returning false lets the general handler of the same item run next.
bool RecordClick(MenuItem* item, int index) {
    calls.push_back(Narrow(item->text) + ":click:" + std::to_string(index));
    return false;
}

// Returning true keeps the item's own general handler from running.
bool RecordUpdate(MenuItem* item, int index) {
    calls.push_back(Narrow(item->text) + ":update:" + std::to_string(index));
    return true;
}

// The op joins the name without a colon, so an op of 0 and index 2 read "general0:2".
bool RecordGeneral(MenuItem* item, int index, int op, int) {
    calls.push_back(Narrow(item->text) + ":general" + std::to_string(op) + ":" +
                    std::to_string(index));
    return false;
}

class MenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetMenuMirror(&mirror);
        calls.clear();
    }
    // The bar goes first, while the mirror is still installed, because taking its menus down makes
    // calls on the mirror. Clearing the mirror first would leave those calls without the fake.
    void TearDown() override {
        bar.reset();
        SetMenuMirror(nullptr);
    }

    FakeMirror mirror;
    // Built with the fixture, before SetUp installs the mirror, so the native menu can't come from
    // the constructor. Being declared after the mirror, it is also destroyed before it.
    std::unique_ptr<MenuBar> bar = std::make_unique<MenuBar>(nullptr);
};

TEST_F(MenuTest, EntriesMirrorIntoTheNativeMenusInOrder) {
    PopupMenu* file = bar->AddSubMenu("File", true, false, false);
    ASSERT_NE(file, nullptr);
    file->AddItem("Open", true);
    MenuItem* grey = file->AddItem("Save", false);
    MenuItem* check = file->AddCheckItem("Auto", true, true);
    EXPECT_TRUE(mirror.Of(bar->Handle()).bar);
    EXPECT_EQ(mirror.Texts(bar->Handle()), (std::vector<std::string>{"File"}));
    EXPECT_EQ(mirror.Of(bar->Handle()).entries[0].sub, file->Handle());
    EXPECT_EQ(mirror.Texts(file->Handle()), (std::vector<std::string>{"Open", "Save", "Auto"}));
    EXPECT_FALSE(mirror.Of(file->Handle()).entries[1].enabled);
    EXPECT_FALSE(grey->enabled);
    EXPECT_TRUE(check->checkable);
    EXPECT_TRUE(check->radio);
    EXPECT_FALSE(check->checked);
    // The position counts from 0 within the popup and is the index used for the native entry.
    EXPECT_EQ(check->position, 2);
    EXPECT_EQ(check->parent, file);

    check->checked = true;
    // The field was set directly, so this call is what carries the new state to the native entry.
    check->Update(true, false);
    EXPECT_TRUE(mirror.Of(file->Handle()).entries[2].checked);
}

TEST_F(MenuTest, SeparatorsOnlyWhereNeeded) {
    PopupMenu* popup = bar->AddSubMenu("View", true, false, false);
    // With true, a separator is added only behind an entry that is not one itself: an empty popup
    // refuses it, and so does one that ends in a separator. With false it is added regardless.
    EXPECT_EQ(popup->AddSeparator(true), nullptr);
    popup->AddItem("One", true);
    MenuItem* separator = popup->AddSeparator(true);
    ASSERT_NE(separator, nullptr);
    EXPECT_TRUE(separator->separator);
    EXPECT_EQ(popup->AddSeparator(true), nullptr);
    EXPECT_NE(popup->AddSeparator(false), nullptr);
    EXPECT_EQ(mirror.Texts(popup->Handle()), (std::vector<std::string>{"One", "-", "-"}));

    // A separator never runs handlers and keeps its caption.
    separator->clickHandler = &RecordClick;
    separator->Invoke(-1);
    separator->SetText("x");
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(separator->text.IsEmpty());
}

TEST_F(MenuTest, AChosenEntryRunsThePopupsHandlersThenItsOwn) {
    PopupMenu* popup = bar->AddSubMenu("Menu", true, false, false);
    popup->clickHandler = &RecordClick;
    popup->handler = &RecordGeneral;
    for (const char* name : {"A", "B", "C"}) {
        MenuItem* item = popup->AddItem(name, true);
        item->clickHandler = &RecordClick;
        item->handler = &RecordGeneral;
    }
    // The popup's handlers get the index of the chosen child. The child's own handlers then get
    // -1, as they are called for the item itself.
    popup->Invoke(2);
    EXPECT_EQ(calls, (std::vector<std::string>{"Menu:click:2", "Menu:general0:2", "C:click:-1",
                                               "C:general0:-1"}));
    calls.clear();
    // Three entries have the indices 0 to 2, so 3 matches none. A plain item has no children, so
    // even index 0 finds nothing there. Neither call may reach a handler.
    EXPECT_FALSE(popup->Dispatch(3, kMenuCommand, 0));
    EXPECT_FALSE(popup->GetChild(0)->Dispatch(0, kMenuCommand, 0));
    EXPECT_TRUE(calls.empty());
}

TEST_F(MenuTest, AnUpdateHandlerOfAPopupDoesNotStopItsChildren) {
    PopupMenu* popup = bar->AddSubMenu("Menu", true, false, false);
    popup->updateHandler = &RecordUpdate;
    MenuItem* a = popup->AddItem("A", true);
    a->updateHandler = &RecordUpdate;
    a->handler = &RecordGeneral;  // kept from running by A's update handler
    MenuItem* b = popup->AddItem("B", true);
    b->handler = &RecordGeneral;
    // Called on the last entry, yet the refresh starts from above it: the popup comes first, then
    // A, then B. The popup's handler returns true and its children are still visited, while the
    // same result from A's handler skips A's general handler.
    b->RefreshAll();
    EXPECT_EQ(calls, (std::vector<std::string>{"Menu:update:-1", "A:update:-1", "B:general1:-1"}));
}

TEST_F(MenuTest, RemovingAnEntryKeepsPositionsInStepWithTheNativeMenu) {
    PopupMenu* popup = bar->AddSubMenu("Menu", true, false, false);
    popup->AddItem("A", true);
    MenuItem* b = popup->AddItem("B", true);
    MenuItem* c = popup->AddItem("C", true);
    // B and C move from 1 and 2 to 0 and 1. The removal at 5 that follows lies past the end and
    // must change nothing.
    popup->RemoveItem(0);
    popup->RemoveItem(5);
    EXPECT_EQ(b->position, 0);
    EXPECT_EQ(c->position, 1);
    // With a stale position, the update of C or the new text of B would land on the wrong native
    // entry or on none.
    c->enabled = false;
    c->Update(true, false);
    b->SetText("B2");
    EXPECT_EQ(mirror.Texts(popup->Handle()), (std::vector<std::string>{"B2", "C"}));
    EXPECT_TRUE(mirror.Of(popup->Handle()).entries[0].enabled);
    EXPECT_FALSE(mirror.Of(popup->Handle()).entries[1].enabled);
}

TEST_F(MenuTest, RemoveItemsByTagKeepsTheEntriesTaggedZero) {
    PopupMenu* popup = bar->AddSubMenu("Menu", true, false, false);
    const std::pair<const char*, uintptr_t> entries[] = {
        {"A", 0}, {"B", 7}, {"C", 0}, {"D", 9}, {"E", 7}};
    for (const auto& [name, tag] : entries) {
        popup->AddItem(name, true)->tag = tag;
    }
    // B, D and E have nonzero tags and go, although they are not adjacent, so the removal must not
    // skip the entry that moves into a freed place. C drops from position 2 to 1.
    popup->RemoveItemsByTag(0, false);
    EXPECT_EQ(mirror.Texts(popup->Handle()), (std::vector<std::string>{"A", "C"}));
    EXPECT_EQ(popup->GetChild(1)->position, 1);
    // With true the entries tagged 0 go as well, which empties the popup.
    popup->RemoveItemsByTag(0, true);
    EXPECT_EQ(popup->Count(), 0);
}

TEST_F(MenuTest, AnEqualTextMakesNoNativeCall) {
    MenuItem* item = bar->AddItem("Same", true);
    // This local count hides the global list of the same name. Adding the item has already logged
    // calls, so it is the baseline.
    const size_t calls = mirror.log.size();
    item->SetText("Same");
    EXPECT_EQ(mirror.log.size(), calls);
    item->SetText("Other");
    EXPECT_GT(mirror.log.size(), calls);
}

TEST_F(MenuTest, RelocalizeKeepsACaptionWhoseIdIsMissing) {
    // Id 44 is in the built-in English table; 999999 is in no table.
    MenuItem* known = bar->AddItemById(44);
    ASSERT_NE(known, nullptr);
    EXPECT_EQ(known->textId, 44);
    EXPECT_EQ(Narrow(known->text), "Stretch to Window");
    MenuItem* missing = bar->AddItem("Kept", true);
    // Only the id is set and the caption stays "Kept", so a failed lookup has a text to preserve.
    missing->textId = 999999;
    // SetText leaves the id in place, which is how the caption can be restored from the table
    // afterwards.
    known->SetText("Stale");
    bar->Relocalize();
    EXPECT_EQ(Narrow(missing->text), "Kept");
    EXPECT_EQ(Narrow(known->text), "Stretch to Window");
}

TEST_F(MenuTest, DeletingAPopupRemovesItsEntryFromItsParent) {
    PopupMenu* keep = bar->AddSubMenu("Keep", true, false, false);
    PopupMenu* gone = bar->AddSubMenu("Gone", true, false, false);
    gone->AddItem("Inner", true);
    // Saved before the removal destroys the popup, since gone can't be used after it. The handle
    // still leads to a readable menu in the fake.
    NativeMenu inner = gone->Handle();
    bar->RemoveItem(1);
    EXPECT_EQ(mirror.Texts(bar->Handle()), (std::vector<std::string>{"Keep"}));
    EXPECT_TRUE(mirror.Of(inner).entries.empty());
    EXPECT_EQ(keep->position, 0);
}

TEST_F(MenuTest, AFailedAppendLeavesTheListAsBefore) {
    PopupMenu* popup = bar->AddSubMenu("Menu", true, false, false);
    // Set after the popup was added, so that only the appends below fail.
    mirror.failAppend = true;
    EXPECT_EQ(popup->AddItem("X", true), nullptr);
    EXPECT_EQ(popup->AddSeparator(false), nullptr);
    EXPECT_EQ(popup->AddSubMenu("Y", true, false, false), nullptr);
    auto* item = new MenuItem;
    // On failure the item stays with the caller and gets no parent, so the test deletes it itself.
    // After a success that would free an item the popup still lists.
    EXPECT_FALSE(popup->AppendItem(item, true));
    EXPECT_EQ(item->parent, nullptr);
    delete item;
    EXPECT_EQ(popup->Count(), 0);
    EXPECT_TRUE(mirror.Of(popup->Handle()).entries.empty());
}

TEST_F(MenuTest, ChangesToTheBarsEntriesRedrawTheAttachedWindow) {
    bar->AddItem("A", true);
    EXPECT_EQ(mirror.barRedraws, 0);
    // Any distinct address will do as a window handle, because the fake's redraw ignores its
    // argument.
    int window = 0;
    bar->SetWindow(&window);
    EXPECT_EQ(mirror.barRedraws, 1);
    EXPECT_EQ(bar->GetWindowHandle(), &window);
    // With a window attached, a new caption on an entry of the bar redraws it once more. The item
    // added before the attachment caused no redraw.
    bar->GetChild(0)->SetText("B");
    EXPECT_EQ(mirror.barRedraws, 2);
}

}  // namespace
}  // namespace gui
