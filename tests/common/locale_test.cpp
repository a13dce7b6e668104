// SPDX-License-Identifier: GPL-2.0-or-later
#include "common/locale.h"

#include <gtest/gtest.h>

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
    // Puts back the English table (one that outlives every test) and drops the others.
    void TearDown() override {
        static const CLocale_Eng english;
        CLocale::Register(0, &english);
        CLocale::Register(1, nullptr);
        CLocale::Select(0);
    }
};

TEST_F(LocaleTest, EnglishIsBuiltInAndCurrent) {
    EXPECT_EQ(CLocale::Current(), 0);
    EXPECT_EQ(Narrow(CLocale::GetText(44)), "Stretch to Window");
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
    EXPECT_EQ(Narrow(CLocale::GetText(8)), "");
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

TEST_F(LocaleTest, WithoutEnglishTableMissingTextIsEmpty) {
    CLocale::Register(0, nullptr);
    EXPECT_EQ(Narrow(CLocale::GetText(44)), "");
}

}  // namespace
}  // namespace common
