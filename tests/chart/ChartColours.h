#pragma once

// The colour table a chart is written with, from the settings its expected
// bytes are assembled from.

#include "chart/ExpectedChart.h"
#include "config/AgesConfig.h"

namespace ages::test {

inline ColourTable coloursOf(const ChartSettings& settings) {
  ColourTable colours;
  colours.entries = settings.colours;
  return colours;
}

}  // namespace ages::test
