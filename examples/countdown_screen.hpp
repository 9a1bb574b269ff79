// The countdown's screen: a count of seconds in tenths that any key stops.
#pragma once

namespace countdown {

// Counts seconds down in steps of a tenth (one DELAY(100) each) on a
// white-on-cyan screen, and ends early when a key is pressed. Gives the
// key's code (0 for a key without a character), or -1 when the time ran
// out. The last line tells which, and the screen stays.
int run(int seconds);

}  // namespace countdown
