// SPDX-License-Identifier: GPL-2.0-or-later
#include "common/locale.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

namespace common {
namespace {

// Checks the lookup of interface texts by id through two slots of tables, 0 for English and 1 for
// Russian. A test registers a table, selects its slot and reads texts with GetText, which asks the
// current table first, then takes the caller's fallback, and turns to English only where no
// fallback is given. The slots and the current index are static and so shared by all tests, which
// is why the fixture resets them after each one. The choice of language from the environment and
// the full content of both built-in tables are checked as well.
std::string Narrow(const WideString& text) {
    return text.CStr();
}

// A table with the texts a test gives it.
class TestTable : public CLocale {
public:
    // Takes the map by value and moves it in, so the table owns its texts and a test can pass a
    // braced list.
    explicit TestTable(std::map<int, std::string> texts) : texts_(std::move(texts)) {}

    // Keeps the rule that GetText builds on: an unknown id returns false and leaves out as it was,
    // so the caller can go on to the next source. The length -1 takes the text up to its
    // terminating zero.
    bool LookUp(int id, WideString* out) const override {
        auto it = texts_.find(id);
        if (it == texts_.end()) {
            return false;
        }
        out->Assign(it->second.c_str(), -1);
        return true;
    }

private:
    std::map<int, std::string> texts_;
};

// Register is given the address of a table, often a local of the test body, so a slot left filled
// would lead the next test to an object that no longer exists. Tests that touch the slots or the
// current index therefore belong in this fixture.
class LocaleTest : public ::testing::Test {
protected:
    // Empties both slots (slot 0 answers with the built-in English again) and selects English.
    void TearDown() override {
        CLocale::Register(0, nullptr);
        CLocale::Register(1, nullptr);
        // Works with slot 0 just emptied, because the built-in English answers there.
        CLocale::Select(0);
    }
};

// Keeps the 16-bit characters, which the Cyrillic texts need. Returning a string of its own lets
// the result outlive a temporary such as the one GetText gives.
std::u16string Wide(const WideString& text) {
    return text.WStr();
}

// The start-up index follows the environment; with nothing registered, English answers even when
// Russian is current.
TEST_F(LocaleTest, EnglishIsBuiltInAndCurrent) {
    // The start-up index can be seen only until something calls Select, and every TearDown does.
    // This test therefore has to stay the first of the fixture: where the environment asks for
    // Russian, a later one would find 0 instead of 1.
    EXPECT_EQ(CLocale::Current(),
              CLocale::StartUpLanguage(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"),
                                       std::getenv("LANG")));
    EXPECT_EQ(Narrow(CLocale::GetText(44)), "Stretch to Window");
    CLocale::Select(0);
    EXPECT_EQ(CLocale::Current(), 0);
}

// Ids below zero and far above the last text are treated like any unknown id: the fallback if
// there is one, else an empty text.
TEST_F(LocaleTest, MissingTextGivesFallbackOrEmpty) {
    EXPECT_EQ(Narrow(CLocale::GetText(-5)), "");
    EXPECT_EQ(Narrow(CLocale::GetText(100000, "spare")), "spare");
    // A text the table has wins over the fallback.
    EXPECT_EQ(Narrow(CLocale::GetText(44, "spare")), "Stretch to Window");
}

TEST_F(LocaleTest, BaseTableHoldsNoTexts) {
    CLocale base;
    WideString out("kept");
    EXPECT_FALSE(base.LookUp(44, &out));
    EXPECT_EQ(Narrow(out), "kept");
}

// Id 7 is in the selected table. Id 44 is only in English, so it shows that a fallback comes
// before English. Id 110 is in neither table and ends as an empty text.
TEST_F(LocaleTest, SelectedTableThenFallbackThenEnglish) {
    TestTable russian({{7, "seven"}});
    CLocale::Register(1, &russian);
    CLocale::Select(1);
    // Has to stop the test: were slot 0 still current, the checks below would be made on the
    // English table.
    ASSERT_EQ(CLocale::Current(), 1);

    EXPECT_EQ(Narrow(CLocale::GetText(7)), "seven");
    EXPECT_EQ(Narrow(CLocale::GetText(44, "spare")), "spare");
    EXPECT_EQ(Narrow(CLocale::GetText(44)), "Stretch to Window");
    EXPECT_EQ(Narrow(CLocale::GetText(110)), "");
}

// An empty slot and an index outside the two slots are both ignored without an error, and the
// current index stays as it was. A caller learns of it only from Current.
TEST_F(LocaleTest, SelectNeedsARegisteredTableInRange) {
    CLocale::Select(1);
    EXPECT_EQ(CLocale::Current(), 0);
    CLocale::Select(2);
    CLocale::Select(-1);
    EXPECT_EQ(CLocale::Current(), 0);
}

TEST_F(LocaleTest, RemovedCurrentTableFallsBackToEnglish) {
    TestTable russian({{44, "other"}});
    CLocale::Register(1, &russian);
    CLocale::Select(1);
    EXPECT_EQ(Narrow(CLocale::GetText(44)), "other");
    // Emptying a slot does not need a Select first, even if it is the current one.
    CLocale::Register(1, nullptr);
    EXPECT_EQ(Narrow(CLocale::GetText(44)), "Stretch to Window");
    // The English table stands in for the missing current one, so its text wins over a fallback.
    EXPECT_EQ(Narrow(CLocale::GetText(44, "spare")), "Stretch to Window");
    EXPECT_EQ(Narrow(CLocale::GetText(110, "spare")), "spare");
}

TEST_F(LocaleTest, ProcessorMenuTitlesInBothLanguages) {
    EXPECT_EQ(Narrow(CLocale::GetText(106)), "CPU Model");
    EXPECT_EQ(Narrow(CLocale::GetText(107)), "CPU Frequency");
    // Static, so the table still exists when TearDown empties the slot that refers to it.
    static const CLocale_Rus russian;
    CLocale::Register(1, &russian);
    CLocale::Select(1);
    EXPECT_EQ(std::u16string(CLocale::GetText(106).WStr()), u"Тип процессора");
    EXPECT_EQ(std::u16string(CLocale::GetText(107).WStr()), u"Частота процессора");
    EXPECT_EQ(std::u16string(CLocale::GetText(103).WStr()), u"Тandy / PCjr x16 режимы");
}

// Both tables answer the same ids, so no caption falls back to English in Russian.
TEST_F(LocaleTest, BothTablesHoldTheSameIds) {
    const CLocale_Eng english;
    const CLocale_Rus russian;
    // The range begins before the first id and ends after 10001, the last one, so both edges and
    // the long gap above 109 are compared too.
    for (int id = -1; id <= 10002; ++id) {
        // A new text for each id, so nothing is carried over from the id before.
        WideString text;
        EXPECT_EQ(english.LookUp(id, &text), russian.LookUp(id, &text)) << id;
    }
}

// A table registered in slot 0 takes the place of the built-in English completely. Id 44, which
// the built-in one has, is then empty, since nothing stands behind slot 0.
TEST_F(LocaleTest, EnglishTableWithoutATextGivesEmpty) {
    TestTable english({{7, "seven"}});
    CLocale::Register(0, &english);
    EXPECT_EQ(Narrow(CLocale::GetText(7)), "seven");
    EXPECT_EQ(Narrow(CLocale::GetText(44)), "");
}

// The first table registered in a slot stays, and later ones are ignored until the slot is emptied
// with null. To exchange a table takes two calls: Register(1, nullptr), then Register(1, &other).
TEST_F(LocaleTest, RegisterFillsOnlyEmptySlots) {
    TestTable first({{44, "first"}});
    TestTable second({{44, "second"}});
    CLocale::Register(1, nullptr);
    EXPECT_EQ(CLocale::Name(1), nullptr);
    CLocale::Register(1, &first);
    CLocale::Register(1, &second);
    // Indices outside the two slots are ignored, so "second" must not turn up in slot 1 below.
    CLocale::Register(2, &second);
    CLocale::Register(-1, &second);
    CLocale::Select(1);
    EXPECT_EQ(Narrow(CLocale::GetText(44)), "first");
    // The built-in English counts as empty, once.
    CLocale::Register(0, &first);
    // Slot 0 now holds a registered table and no longer the built-in one, so this call changes
    // nothing.
    CLocale::Register(0, &second);
    CLocale::Select(0);
    EXPECT_EQ(Narrow(CLocale::GetText(44)), "first");
}

// A name belongs to a filled slot. Null stands both for an empty slot and for an index out of
// range, so a caller listing the languages has to check for it.
TEST_F(LocaleTest, NamesOfRegisteredTables) {
    EXPECT_STREQ(CLocale::Name(0), "English");
    // Before Russian is registered: no name, and selecting it changes nothing.
    EXPECT_EQ(CLocale::Name(1), nullptr);
    CLocale::Select(1);
    EXPECT_EQ(CLocale::Current(), 0);
    static const CLocale_Rus russian;
    CLocale::Register(1, &russian);
    EXPECT_STREQ(CLocale::Name(1), "Russian");
    EXPECT_EQ(CLocale::Name(2), nullptr);
    EXPECT_EQ(CLocale::Name(-1), nullptr);
}

// Needs no fixture, since StartUpLanguage works from its three arguments alone. They count in the
// order LC_ALL, LC_MESSAGES, LANG, and null or empty ones are passed over. The first one set
// decides even if it is not Russian: "C" before "ru_RU.UTF-8" gives 0. Only the language part
// matters, not the country: "ru_UA" gives 1, "uk_UA" gives 0. A text as short as "r" must be
// handled too.
TEST(LocaleStartUp, FirstSetVariableDecides) {
    struct Case {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        int expected;
    };
    const Case cases[] = {
        {nullptr, nullptr, "ru_RU.UTF-8", 1}, {nullptr, nullptr, "en_US.UTF-8", 0},
        {nullptr, nullptr, "uk_UA.UTF-8", 0}, {nullptr, nullptr, "ru", 1},
        {nullptr, nullptr, "r", 0},           {nullptr, nullptr, "C.UTF-8", 0},
        {nullptr, nullptr, nullptr, 0},       {"C", nullptr, "ru_RU.UTF-8", 0},
        {"", "", "ru_RU.UTF-8", 1},           {nullptr, "ru_RU.KOI8-R", "en_US.UTF-8", 1},
        {"ru_UA.UTF-8", "en_GB", "en_US", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CLocale::StartUpLanguage(c.lcAll, c.lcMessages, c.lang), c.expected)
            << (c.lcAll ? c.lcAll : "-") << " " << (c.lcMessages ? c.lcMessages : "-") << " "
            << (c.lang ? c.lang : "-");
    }
}

// Both tables hold exactly the ids 0-109 but 3, and 10000 and 10001 of the file dialogs, each with
// the text below byte for byte ("\t" is the tab that separates a menu text from its key name).
// Ids 34 and 35 name the sync rates that their menu entries select (4900 and 11050 Hz); the
// Russian 103 begins with a Cyrillic Te before the Latin "andy", and 78 to 80 stay in English.
struct UiText {
    int id;
    const char* english;
    const char16_t* russian;
};
// The rows are compared character by character, so even a changed space in a built-in table needs
// the same change here. Equal English texts do not make an id redundant: 43 and 97 both read
// "Default" but differ in Russian. A new id needs a row of its own, or the search for unlisted ids
// in the test below fails.
constexpr UiText kUiTexts[] = {
    {0, "Languadge", u"Язык (Languadge)"},
    {1, "Author", u"Автор"},
    {2, "Version", u"Версия"},
    {4, "About", u"О программе"},
    {5, "About...", u"О программе..."},
    {6, "Emulation", u"Эмуляция"},
    {7, "Start", u"Старт"},
    {8, "Stop", u"Стоп"},
    {9, "Pause", u"Пауза"},
    {10, "Synchronization", u"Синхронизация"},
    {11, "Fast Initialization", u"Быстрая инициализация"},
    {12, "Save State\tF11", u"Сохранить состояние\tF11"},
    {13, "Load State\tF12", u"Загрузить состояние\tF12"},
    {14, "Exit", u"Выход"},
    {15, "Computer", u"Компьютер"},
    {16, "Drives", u"Дисководы"},
    {17, "Video", u"Видео"},
    {18, "Sound", u"Звук"},
    {19, "Input", u"Управление"},
    {20, "Debug", u"Отладка"},
    {21, "View", u"Вид"},
    {22, "Settings", u"Настройки"},
    {23, "Help", u"Справка"},
    {24, "Maximize window on startup", u"Разворачивать окно при запуске"},
    {25, "Auto-start emulation", u"Авто-старт эмуляции"},
    {26, "Toolbar", u"Панель инструментов"},
    {27, "Emulation Screen", u"Экран эмуляции"},
    {28, "Console Window", u"Окно консоли"},
    {29, "Capture Mouse on DblClick", u"Захват мыши при двойном щелчке"},
    {30, "Load From File", u"Загрузить из файла"},
    {31, "Unload", u"Выгрузить"},
    {32, "Latch", u"Защелка"},
    {33, "Sync Frequency", u"Частота синхронизации"},
    {34, "4900 Hz (fastest emulation)", u"4900 Гц (скоростная эмуляция)"},
    {35, "11050 Hz (fast emulation)", u"11050 Гц (быстрая эмуляция)"},
    {36, "14700 Hz (normal emulation)", u"14700 Гц (стандартная эмуляция)"},
    {37, "22050 Hz (slow emulation)", u"22050 Гц (медленная эмуляция)"},
    {38, "44100 Hz (slowest emulation)", u"44100 Гц (очень медленная эмуляция)"},
    {39, "Ignore equal console strings", u"Игнорировать строки-дубли в консоли"},
    {40, "Frame Rendering", u"Кадровая отрисовка"},
    {41, "Scanline Rendering", u"Строчная отрисовка"},
    {42, "Aspect Ratio", u"Соотношение сторон"},
    {43, "Default", u"По умолчанию"},
    {44, "Stretch to Window", u"Масштабировать по окну"},
    {45, "Cartridge 1", u"Картридж 1"},
    {46, "Cartridge 2", u"Картридж 2"},
    {47, "Cartridge 3", u"Картридж 3"},
    {48, "Cartridge 4", u"Картридж 4"},
    {49, "Floppy Drive 1", u"Гибкий диск 1"},
    {50, "Floppy Drive 2", u"Гибкий диск 2"},
    {51, "Floppy Drive 3", u"Гибкий диск 3"},
    {52, "Floppy Drive 4", u"Гибкий диск 4"},
    {53, "Hard Drive 1", u"Жесткий диск 1"},
    {54, "Hard Drive 2", u"Жесткий диск 2"},
    {55, "Hard Drive 3", u"Жесткий диск 3"},
    {56, "Hard Drive 4", u"Жесткий диск 4"},
    {57, "CD/DVD Drive 1", u"CD/DVD диск 1"},
    {58, "CD/DVD Drive 2", u"CD/DVD диск 2"},
    {59, "CD/DVD Drive 3", u"CD/DVD диск 3"},
    {60, "CD/DVD Drive 4", u"CD/DVD диск 4"},
    {61, "Enable Channel 0", u"Включить канал 0"},
    {62, "Enable Channel 1", u"Включить канал 1"},
    {63, "Enable Channel 2", u"Включить канал 2"},
    {64, "Enable Channel 3", u"Включить канал 3"},
    {65, "Enable Channel 4", u"Включить канал 4"},
    {66, "Enable Sound", u"Разрешить звук"},
    {67, "Enable Noise", u"Включить шум"},
    {68, "YM-2149F Mode", u"Режим YM-2149F"},
    {69, "LOAD emulation state!", u"ЗАГРУЗИТЬ состояние эмулятора!"},
    {70, "SAVE emulation state?", u"СОХРАНИТЬ состояние эмулятора?"},
    {71, "Confirmation", u"Подтверждение"},
    {72, "to Memory", u"в Память"},
    {73, "to File", u"в Файл"},
    {74, "Cancel", u"Отмена"},
    {75, "from Memory", u"из Памяти"},
    {76, "from File", u"из Файла"},
    {77, "Select Machine", u"Выберите компьютер"},
    {78, "Select All", u"Select All"},
    {79, "Clear All", u"Clear All"},
    {80, "renderer", u"renderer"},
    {81, "48000 Hz", u"48000 Гц"},
    {82, "44100 Hz", u"44100 Гц"},
    {83, "22050 Hz", u"22050 Гц"},
    {84, "16000 Hz", u"16000 Гц"},
    {85, "Speed", u"Скорость"},
    {86, "   [press middle button or \"Win\" key to release mouse]",
     u"   [нажмите среднюю кнопку или клавишу \"Win\" для освобождения мыши]"},
    {87, "VRAM Page Count", u"Размер ГЗУ (страниц памяти)"},
    {88, "Down Key As Num5", u"Стрелка Вниз как Num5"},
    {89, "Alternate Colors", u"Альтернативные цвета"},
    {90, "512x256 (Black/White)", u"512x256 (Черно/белый)"},
    {91, "256x256 (Halftone)", u"256x256 (Полутоновой)"},
    {92, "256x256 (Color)", u"256x256 (Цветной)"},
    {93, "Allow Joystick On NumPad", u"Эмулировать джойстик через NumPad"},
    {94, "Normalize (preliminary)", u"Нормализация (предварительная)"},
    {95, "Chip Frequency", u"Частота чипа"},
    {96, "Numpad Usage", u"Использование NumPad"},
    {97, "Default", u"Стандартно"},
    {98, "As Mouse", u"Как мышь"},
    {99, "Halftone Display Monitor", u"Полутоновой дисплей"},
    {100, "Light CGA Graphic Colors", u"Светлая палитра"},
    {101, "CGA Extensions", u"Расширения CGA"},
    {102, "Composite 160x200x16 Mode", u"Композитный режим 160x200x16"},
    {103, "Tandy / PCjr x16 Modes", u"\u0422andy / PCjr x16 режимы"},
    {104, "Click  RUS  (Russian)", u"Нажать  РУС (Русский)"},
    {105, "Click  LAT  (Latin)", u"Нажать  ЛАТ  (Латинский)"},
    {106, "CPU Model", u"Тип процессора"},
    {107, "CPU Frequency", u"Частота процессора"},
    {108, "RAM Size", u"Размер ОЗУ"},
    {109, "Submodel/BIOS", u"Модель / БИОС"},
    {10000, "All Files", u"Все файлы"},
    {10001, "All Supported Files", u"Все поддерживаемые форматы"},
};

// Works in two passes: first each listed id must give exactly its text in both tables, then every
// id from -1 to 10002 must answer just when it is listed. The second pass finds texts added to a
// table but not to the list.
TEST_F(LocaleTest, TextsOfBothTables) {
    const CLocale_Eng english;
    const CLocale_Rus russian;
    std::map<int, const UiText*> byId;
    for (const UiText& t : kUiTexts) {
        byId[t.id] = &t;
        WideString text;
        ASSERT_TRUE(english.LookUp(t.id, &text)) << t.id;
        // Each 8-bit character widened on its own: the English texts are plain ASCII.
        std::u16string widened;
        for (const char* c = t.english; *c != 0; ++c) {
            // The step through unsigned char keeps a byte of 80h or more from being widened as a
            // negative number: E9h becomes 00E9h, not FFE9h.
            widened.push_back(static_cast<char16_t>(static_cast<unsigned char>(*c)));
        }
        EXPECT_EQ(Wide(text), widened) << t.id;
        // Reuses text, so the Russian lookup also shows that LookUp replaces what the English one
        // left there instead of appending to it.
        ASSERT_TRUE(russian.LookUp(t.id, &text)) << t.id;
        EXPECT_EQ(Wide(text), std::u16string(t.russian)) << t.id;
    }
    // No other id answers, in either table.
    for (int id = -1; id <= 10002; ++id) {
        WideString text;
        const bool listed = byId.count(id) != 0;
        EXPECT_EQ(english.LookUp(id, &text), listed) << id;
        EXPECT_EQ(russian.LookUp(id, &text), listed) << id;
    }
    // The tab is the character 09h itself.
    CLocale::Register(1, &russian);
    CLocale::Select(1);
    const std::u16string saveState = Wide(CLocale::GetText(12));
    // Nine letters, a space and nine letters put the tab at index 19, and "F11" makes the total
    // 23. The size is asserted first because the next line indexes into the string.
    ASSERT_EQ(saveState.size(), 23u);
    EXPECT_EQ(saveState[19], u'\x09');
}

// Every id from 0 to 109 but 3 has a text, and so do the two of the file dialogs.
TEST_F(LocaleTest, EnglishCoversEveryUiId) {
    const CLocale_Eng english;
    for (int id = 0; id <= 109; ++id) {
        WideString text;
        EXPECT_EQ(english.LookUp(id, &text), id != 3) << id;
        // For id 3 the text is still as constructed, which holds only because a failed LookUp does
        // not write to it. For the others it shows that an answer is never an empty caption.
        EXPECT_EQ(text.Length() > 0, id != 3) << id;
    }
    // For an id without a text, out is not touched, so null will do.
    EXPECT_FALSE(english.LookUp(110, nullptr));
    EXPECT_FALSE(english.LookUp(9999, nullptr));
}

TEST_F(LocaleTest, MissingIdInRussianIsEmptyWithOrWithoutFallback) {
    static const CLocale_Rus russian;
    CLocale::Register(1, &russian);
    CLocale::Select(1);
    EXPECT_EQ(Wide(CLocale::GetText(110, "")), u"");
    EXPECT_EQ(Wide(CLocale::GetText(110)), u"");
    // A text only English has is taken from English without a fallback, not with one.
    TestTable partial({{7, "seven"}});
    // The slot has to be emptied first, or partial would be ignored. The current index stays 1
    // through both calls, so partial is the current table without another Select.
    CLocale::Register(1, nullptr);
    CLocale::Register(1, &partial);
    EXPECT_EQ(Narrow(CLocale::GetText(44)), "Stretch to Window");
    EXPECT_EQ(Narrow(CLocale::GetText(44, "")), "");
}

}  // namespace
}  // namespace common
