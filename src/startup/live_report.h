// The report of what a program leaves alive at exit (VEXA_LIVE_REPORT).
#pragma once

namespace vexa {

bool LiveReportWanted();
// Marks what start-up made; called right before the image's entry routine.
void BeginLiveReport();
void ReportLiveAtExit();
// Stops tracking and forgets the start (for tests that report more than once).
void EndLiveReport();

}  // namespace vexa
