// SPDX-License-Identifier: GPL-2.0-or-later
// Screen metrics and the conversions between physical units and pixels. Geometry may be given in
// pixels (unit 0), millimetres (1) or tenths of a millimetre (2); other units leave the numbers
// as they are. The conversions use the metric resolution: the screen's dots per inch scaled by a
// factor that makes a millimetre on a common monitor look like one, 137 on a 96-dpi screen.
//
// One record for the process, read and written on the GUI thread. Until the first frame window
// measures the screen, every resolution is 96.
#pragma once

#include <cstdint>

#include "gui/types.h"

namespace gui {

struct ScreenMetrics {
    // Set once the screen's resolution has been measured.
    bool read = false;
    int32_t resolutionX = 96;
    int32_t resolutionY = 96;
    // Set once the metric resolution has been derived.
    bool initialised = false;
    int32_t metricX = 96;
    int32_t metricY = 96;
};

// The process's record.
ScreenMetrics& Metrics();
// Fills the record from the screen's dots per inch, once: a later call while the record is
// initialised changes nothing. A value that is not positive is taken as 96 (x) or as x (y).
void InitScreenMetrics(int32_t dpiX, int32_t dpiY);
// Back to the values before any measurement (for tests).
void ResetScreenMetrics();
// The scale factor of a screen: 1.43 when both resolutions are below 111 dpi, else 1.15 when both
// are below 136, else 1.0381.
double MetricFactor(int32_t dpiX, int32_t dpiY);
// The screen's horizontal resolution for scaling pixel sizes: the measured one when read, else
// the metric resolution.
int32_t ScreenResolutionX();

// Millimetres (unit 1) or tenths (unit 2) to pixels, rounded half up for positive values.
void MetricToPixels(int32_t* x, int32_t* y, int32_t unit);
void MetricToPixelsF(double* x, double* y, int32_t unit);
// Pixels to millimetres or tenths, rounded down; not the exact inverse of MetricToPixels.
void PixelsToMetric(int32_t* x, int32_t* y, int32_t unit);
void PixelsToMetricF(double* x, double* y, int32_t unit);

}  // namespace gui
