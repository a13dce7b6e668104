// SPDX-License-Identifier: GPL-2.0-or-later
#include "gui/units.h"

#include <gtest/gtest.h>

namespace gui {
namespace {

// Checks the conversion between pixels and metric units against shared screen metrics. The first
// InitScreenMetrics call fixes them until ResetScreenMetrics clears them, so the fixture resets
// them before and after a test and the tests may run in any order. ToPixels wraps the in-place
// conversion to return both axes as a pair.
class UnitsTest : public ::testing::Test {
protected:
    void SetUp() override { ResetScreenMetrics(); }
    void TearDown() override { ResetScreenMetrics(); }

    static std::pair<int32_t, int32_t> ToPixels(int32_t x, int32_t y, int32_t unit) {
        MetricToPixels(&x, &y, unit);
        return {x, y};
    }
};

TEST_F(UnitsTest, BeforeAnyScreenIsMeasuredTheResolutionIs96) {
    // 10 mm at 96 per inch are 10 * 96 / 25.4 = 37.8 pixels, rounded to 38. The tenths below give
    // 72 * 96 / 254 = 27.2, rounded to 27.
    EXPECT_EQ(ToPixels(10, 10, kUnitMillimetres), std::make_pair(38, 38));
    EXPECT_EQ(ToPixels(72, 72, kUnitTenthMillimetres), std::make_pair(27, 27));
    EXPECT_EQ(ScreenResolutionX(), 96);
}

TEST_F(UnitsTest, AtMetricResolution137) {
    InitScreenMetrics(96, 96);
    EXPECT_EQ(Metrics().metricX, 137);
    EXPECT_EQ(ToPixels(10, 72, kUnitMillimetres).first, 54);
    EXPECT_EQ(ToPixels(72, 1, kUnitTenthMillimetres), std::make_pair(39, 1));
    // -1 mm is -5.39 pixels. Adding a half gives -4.89, and cutting that towards zero gives -4, so
    // negative values do not round to the nearest pixel.
    EXPECT_EQ(ToPixels(-1, 0, kUnitMillimetres), std::make_pair(-4, 0));
    int32_t x = 54;
    int32_t y = 0;
    PixelsToMetric(&x, &y, kUnitMillimetres);
    // Whole-number conversions do not round-trip: 10 mm became 54 pixels above, and 54 pixels come
    // back as 9 mm.
    EXPECT_EQ(x, 9);
    EXPECT_EQ(y, 0);
    x = 0;
    PixelsToMetric(&x, &y, kUnitTenthMillimetres);
    EXPECT_EQ(x, 0);
}

TEST_F(UnitsTest, PixelsAndUnknownUnitsStayAsTheyAre) {
    InitScreenMetrics(96, 96);
    for (int32_t unit : {0, 3, -1}) {
        EXPECT_EQ(ToPixels(123, -45, unit), std::make_pair(123, -45));
        double x = 1.5;
        double y = 2.5;
        MetricToPixelsF(&x, &y, unit);
        PixelsToMetricF(&x, &y, unit);
        EXPECT_EQ(x, 1.5);
        EXPECT_EQ(y, 2.5);
    }
}

TEST_F(UnitsTest, FloatingPointConversionsAreExactInverses) {
    InitScreenMetrics(96, 96);
    double x = 25.4;
    double y = 254.0;
    MetricToPixelsF(&x, &y, kUnitMillimetres);
    EXPECT_DOUBLE_EQ(x, 137.0);
    EXPECT_DOUBLE_EQ(y, 1370.0);
    PixelsToMetricF(&x, &y, kUnitMillimetres);
    EXPECT_DOUBLE_EQ(x, 25.4);
    EXPECT_DOUBLE_EQ(y, 254.0);
}

TEST_F(UnitsTest, MetricResolutionByScreenResolution) {
    // The ratio falls in steps: 137 / 96 is about 1.43, 138 / 120 is 1.15 and 149 / 144 is about
    // 1.03. Resolutions 110 and 111 lie on either side of a step, so the metric value drops from
    // 157 to 128.
    const std::pair<int32_t, int32_t> cases[] = {{96, 137},  {110, 157}, {111, 128},
                                                 {120, 138}, {136, 141}, {144, 149}};
    for (const auto& [dpi, metric] : cases) {
        // Without the reset, the first row's measurement would stay in force for the rest of the
        // table.
        ResetScreenMetrics();
        InitScreenMetrics(dpi, dpi);
        EXPECT_EQ(Metrics().metricX, metric) << dpi;
        EXPECT_EQ(Metrics().metricY, metric) << dpi;
        EXPECT_EQ(ScreenResolutionX(), dpi);
    }
}

TEST_F(UnitsTest, TheFirstMeasurementStaysAndBadValuesFallBack) {
    InitScreenMetrics(0, -3);
    EXPECT_EQ(Metrics().resolutionX, 96);
    EXPECT_EQ(Metrics().resolutionY, 96);
    InitScreenMetrics(144, 144);
    EXPECT_EQ(Metrics().resolutionX, 96);
    // The factor follows the larger axis.
    ResetScreenMetrics();
    InitScreenMetrics(96, 120);
    // The larger axis, 120, selects the ratio 1.15 for both: 96 * 1.15 = 110.4 gives 110, and 120
    // * 1.15 gives 138. On its own, 96 would give 137.
    EXPECT_EQ(Metrics().metricX, 110);
    EXPECT_EQ(Metrics().metricY, 138);
}

}  // namespace
}  // namespace gui
