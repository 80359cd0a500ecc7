#pragma once
// Screen-reader mode follows the accessibility bus while the program runs:
// a screen reader started (or ended) after the start changes what Tab
// reaches in every window, as one running at the start does.

// Reads the mode now and follows the bus's ScreenReaderEnabled from here
// on. Called once the application exists.
void FollowScreenReader();

// Sets ScreenReaderActive and makes the texts of the program's windows
// Tab stops, or none again.
void SetScreenReaderMode(bool On);
