// SPDX-License-Identifier: GPL-2.0-or-later
#include "common/locale.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

namespace common {
namespace {

std::string Narrow(const WideString& text) {
    return text.CStr();
}

// A table with the texts a test gives it.
class TestTable : public CLocale {
public:
    explicit TestTable(std::map<int, std::string> texts) : texts_(std::move(texts)) {}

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

class LocaleTest : public ::testing::Test {
protected:
    // Empties both slots (slot 0 answers with the built-in English again) and selects English.
    void TearDown() override {
        CLocale::Register(0, nullptr);
        CLocale::Register(1, nullptr);
        CLocale::Select(0);
    }
};

std::u16string Wide(const WideString& text) {
    return text.WStr();
}

// The start-up index follows the environment; with nothing registered, English answers even when
// Russian is current.
TEST_F(LocaleTest, EnglishIsBuiltInAndCurrent) {
    EXPECT_EQ(CLocale::Current(),
              CLocale::StartUpLanguage(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"),
                                       std::getenv("LANG")));
    EXPECT_EQ(Narrow(CLocale::GetText(44)), "Stretch to Window");
    CLocale::Select(0);
    EXPECT_EQ(CLocale::Current(), 0);
}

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

TEST_F(LocaleTest, SelectedTableThenFallbackThenEnglish) {
    TestTable russian({{7, "seven"}});
    CLocale::Register(1, &russian);
    CLocale::Select(1);
    ASSERT_EQ(CLocale::Current(), 1);

    EXPECT_EQ(Narrow(CLocale::GetText(7)), "seven");
    EXPECT_EQ(Narrow(CLocale::GetText(44, "spare")), "spare");
    EXPECT_EQ(Narrow(CLocale::GetText(44)), "Stretch to Window");
    EXPECT_EQ(Narrow(CLocale::GetText(110)), "");
}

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
    CLocale::Register(1, nullptr);
    EXPECT_EQ(Narrow(CLocale::GetText(44)), "Stretch to Window");
    // The English table stands in for the missing current one, so its text wins over a fallback.
    EXPECT_EQ(Narrow(CLocale::GetText(44, "spare")), "Stretch to Window");
    EXPECT_EQ(Narrow(CLocale::GetText(110, "spare")), "spare");
}

TEST_F(LocaleTest, ProcessorMenuTitlesInBothLanguages) {
    EXPECT_EQ(Narrow(CLocale::GetText(106)), "CPU Model");
    EXPECT_EQ(Narrow(CLocale::GetText(107)), "CPU Frequency");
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
    for (int id = -1; id <= 10002; ++id) {
        WideString text;
        EXPECT_EQ(english.LookUp(id, &text), russian.LookUp(id, &text)) << id;
    }
}

TEST_F(LocaleTest, EnglishTableWithoutATextGivesEmpty) {
    TestTable english({{7, "seven"}});
    CLocale::Register(0, &english);
    EXPECT_EQ(Narrow(CLocale::GetText(7)), "seven");
    EXPECT_EQ(Narrow(CLocale::GetText(44)), "");
}

TEST_F(LocaleTest, RegisterFillsOnlyEmptySlots) {
    TestTable first({{44, "first"}});
    TestTable second({{44, "second"}});
    CLocale::Register(1, nullptr);
    EXPECT_EQ(CLocale::Name(1), nullptr);
    CLocale::Register(1, &first);
    CLocale::Register(1, &second);
    CLocale::Register(2, &second);
    CLocale::Register(-1, &second);
    CLocale::Select(1);
    EXPECT_EQ(Narrow(CLocale::GetText(44)), "first");
    // The built-in English counts as empty, once.
    CLocale::Register(0, &first);
    CLocale::Register(0, &second);
    CLocale::Select(0);
    EXPECT_EQ(Narrow(CLocale::GetText(44)), "first");
}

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

// Texts that are easy to get wrong: key names after a tab, quotes, the mixed-script 103, the
// sync rates that the entries select, the file-dialog ids, and texts Russian leaves in English.
TEST_F(LocaleTest, TextsOfBothTables) {
    struct Case {
        int id;
        const char* english;
        std::u16string russian;
    };
    const Case cases[] = {
        {0, "Languadge", u"Язык (Languadge)"},
        {12, "Save State\tF11", u"Сохранить состояние\tF11"},
        {13, "Load State\tF12", u"Загрузить состояние\tF12"},
        {34, "4900 Hz (fastest emulation)", u"4900 Гц (скоростная эмуляция)"},
        {35, "11050 Hz (fast emulation)", u"11050 Гц (быстрая эмуляция)"},
        {36, "14700 Hz (normal emulation)", u"14700 Гц (стандартная эмуляция)"},
        {39, "Ignore equal console strings", u"Игнорировать строки-дубли в консоли"},
        {78, "Select All", u"Select All"},
        {79, "Clear All", u"Clear All"},
        {80, "renderer", u"renderer"},
        {86, "   [press middle button or \"Win\" key to release mouse]",
         u"   [нажмите среднюю кнопку или клавишу \"Win\" для освобождения мыши]"},
        {103, "Tandy / PCjr x16 Modes", u"\u0422andy / PCjr x16 режимы"},
        {104, "Click  RUS  (Russian)", u"Нажать  РУС (Русский)"},
        {108, "RAM Size", u"Размер ОЗУ"},
        {109, "Submodel/BIOS", u"Модель / БИОС"},
        {10000, "All Files", u"Все файлы"},
        {10001, "All Supported Files", u"Все поддерживаемые форматы"},
    };
    const CLocale_Eng english;
    const CLocale_Rus russian;
    for (const Case& c : cases) {
        WideString text;
        ASSERT_TRUE(english.LookUp(c.id, &text)) << c.id;
        EXPECT_EQ(Narrow(text), c.english) << c.id;
        ASSERT_TRUE(russian.LookUp(c.id, &text)) << c.id;
        EXPECT_EQ(Wide(text), c.russian) << c.id;
    }
    // The tab is the character 09h itself.
    CLocale::Register(1, &russian);
    CLocale::Select(1);
    const std::u16string saveState = Wide(CLocale::GetText(12));
    ASSERT_EQ(saveState.size(), 23u);
    EXPECT_EQ(saveState[19], u'\x09');
}

// Every id from 0 to 109 but 3 has a text, and so do the two of the file dialogs.
TEST_F(LocaleTest, EnglishCoversEveryUiId) {
    const CLocale_Eng english;
    for (int id = 0; id <= 109; ++id) {
        WideString text;
        EXPECT_EQ(english.LookUp(id, &text), id != 3) << id;
        EXPECT_EQ(text.Length() > 0, id != 3) << id;
    }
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
    CLocale::Register(1, nullptr);
    CLocale::Register(1, &partial);
    EXPECT_EQ(Narrow(CLocale::GetText(44)), "Stretch to Window");
    EXPECT_EQ(Narrow(CLocale::GetText(44, "")), "");
}

}  // namespace
}  // namespace common
