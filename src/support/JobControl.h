#pragma once

// What the run does on a terminal by where the process stands on it. A
// terminal belongs to the job in its foreground: a background job of it
// leaves it alone (no screen sent, no setting changed, no key read, no
// chart written there), and takes up its screen again once in front. A
// process outside job control (a terminal that is not its controlling one,
// or a system without job control) uses the terminal freely. Every such
// decision of the run is one of these, so they are read in one place.

#include <chrono>

#include "platform/Outcomes.h"

namespace ages::jobControl {

using platform::JobStanding;

// The screen's changes and the cursor are sent; a background job's screen
// goes on in the model alone, and is painted whole once in front again.
constexpr bool sendsScreen(JobStanding standing) {
  return standing != JobStanding::Background;
}

// The echo goes off at the screen's first change only on the terminal this
// process is in front of: a terminal outside job control is not the one
// keys are typed at for the run.
constexpr bool turnsEchoOff(JobStanding standing) {
  return standing == JobStanding::Foreground;
}

// The key prompt is shown and waited at only when standard input's
// terminal has the process in front: a key typed for another job is not
// the answer.
constexpr bool asksForKey(JobStanding standardInput) {
  return standardInput == JobStanding::Foreground;
}

// While the prompt waits, keys are read only from the front; a job sent to
// the background waits until it is in front again.
constexpr bool readsKeys(JobStanding standardInput) {
  return standardInput != JobStanding::Background;
}

// The terminal as the chart: a background job may not write there (it
// would clear the screen of whoever works in it, or be stopped by "stty
// tostop"); to it the terminal is "Device unavailable".
constexpr bool writesChartOn(JobStanding standing) {
  return standing != JobStanding::Background;
}

// A job brought to the front without a continue (a shell's fg of a job that
// runs in the background) takes it as one: its screen is painted again.
constexpr bool cameToFront(JobStanding before, JobStanding now) {
  return before == JobStanding::Background && now != JobStanding::Background;
}

// Where it stands is learned at start and at each continue, never per
// change sent in the foreground (a job in front leaves it only by a stop).
// A background job looks again this often, at the changes it does not send
// and while the prompt waits, since fg may bring it to the front without a
// continue.
inline constexpr std::chrono::milliseconds BackgroundLooksAgainAfter{100};

}  // namespace ages::jobControl
