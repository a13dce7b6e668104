// SPDX-License-Identifier: GPL-2.0-or-later
#include "gui/units.h"

#include <cmath>

namespace gui {
namespace {

// Converts lengths between physical units and pixels through one process-wide record.
// InitScreenMetrics fills it from the screen's dpi, and the conversions read its metric
// resolution, so results computed before that call use the default 96. The integer versions round,
// the F versions keep fractions.
ScreenMetrics metrics;

// Integer products in 64 bits, so that large coordinates do not overflow before the division.
int32_t ToPixels(int32_t value, int32_t resolution, int64_t scale) {
    // 254 tenths of a millimetre make an inch, and 127 is half of that. At resolution 137, 10 mm
    // gives (13700 + 127) / 254 = 54. Division truncates towards zero, so -10 mm gives -53.
    return static_cast<int32_t>((int64_t{value} * resolution * scale + 127) / 254);
}

int32_t ToMetric(int32_t value, int32_t resolution, int64_t scale) {
    const int64_t divisor = int64_t{resolution} * scale;
    if (divisor == 0) {
        return value;
    }
    // Taking off 127 biases the result down: at resolution 137, 54 pixels give 13589 / 1370 = 9
    // mm, although 10 mm became 54 pixels.
    return static_cast<int32_t>((int64_t{value} * 254 - 127) / divisor);
}

}  // namespace

ScreenMetrics& Metrics() {
    return metrics;
}

double MetricFactor(int32_t dpiX, int32_t dpiY) {
    if (dpiX < 111 && dpiY < 111) {
        return 1.43;
    }
    if (dpiX < 136 && dpiY < 136) {
        return 1.15;
    }
    return 1.0381;
}

void InitScreenMetrics(int32_t dpiX, int32_t dpiY) {
    if (metrics.initialised) {
        return;
    }
    if (dpiX <= 0) {
        dpiX = 96;
    }
    // Runs after dpiX is corrected, because y borrows that value.
    if (dpiY <= 0) {
        dpiY = dpiX;
    }
    metrics.resolutionX = dpiX;
    metrics.resolutionY = dpiY;
    metrics.read = true;
    const double factor = MetricFactor(dpiX, dpiY);
    // At 96 dpi, 96 * 1.43 = 137.28 becomes 137.
    metrics.metricX = static_cast<int32_t>(std::lround(dpiX * factor));
    metrics.metricY = static_cast<int32_t>(std::lround(dpiY * factor));
    metrics.initialised = true;
}

void ResetScreenMetrics() {
    metrics = ScreenMetrics{};
}

int32_t ScreenResolutionX() {
    return metrics.read ? metrics.resolutionX : metrics.metricX;
}

void MetricToPixels(int32_t* x, int32_t* y, int32_t unit) {
    if (unit != 1 && unit != 2) {
        return;
    }
    // The helpers count in tenths, so millimetres are scaled by 10.
    const int64_t scale = unit == 1 ? 10 : 1;
    *x = ToPixels(*x, metrics.metricX, scale);
    *y = ToPixels(*y, metrics.metricY, scale);
}

void MetricToPixelsF(double* x, double* y, int32_t unit) {
    if (unit != 1 && unit != 2) {
        return;
    }
    const double perInch = unit == 1 ? 25.4 : 254.0;
    *x = metrics.metricX * *x / perInch;
    *y = metrics.metricY * *y / perInch;
}

void PixelsToMetric(int32_t* x, int32_t* y, int32_t unit) {
    if (unit != 1 && unit != 2) {
        return;
    }
    const int64_t scale = unit == 1 ? 10 : 1;
    *x = ToMetric(*x, metrics.metricX, scale);
    *y = ToMetric(*y, metrics.metricY, scale);
}

void PixelsToMetricF(double* x, double* y, int32_t unit) {
    if (unit != 1 && unit != 2) {
        return;
    }
    const double perInch = unit == 1 ? 25.4 : 254.0;
    *x = *x * perInch / metrics.metricX;
    *y = *y * perInch / metrics.metricY;
}

}  // namespace gui
