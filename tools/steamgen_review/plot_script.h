#ifndef STEAMGEN_TOOLS_STEAMGEN_REVIEW_PLOT_SCRIPT_H
#define STEAMGEN_TOOLS_STEAMGEN_REVIEW_PLOT_SCRIPT_H

// What a page folder needs to draw its charts in the browser, offline: the
// dygraphs library (Debian's libjs-dygraphs), copied beside the pages so that
// the folder works when it is moved or mailed, and the review's own drawing
// script (review_plots.js, built into the program).

#include <string>
#include <vector>

// The files a page loads, in the order of its <script> and <link> elements:
// "dygraph.min.css", "dygraph.min.js", "synchronizer.js", "review_plots.js".
const std::vector<std::string>& PlotScriptNames();

// The <link> and <script> elements of those files.
std::string PlotScriptElements();

// Where libjs-dygraphs installs the library.
extern const char* const kPlotLibraryFolder;

// Copies the library from libraryFolder into pageFolder (a copy already
// there of the same size and time is kept) and writes review_plots.js. False
// with a reason when the library is not installed or a file cannot be
// written.
bool WritePlotScripts(const std::string& libraryFolder, const std::string& pageFolder, std::string& error);

// The text of review_plots.js.
const char* ReviewPlotsScript();

#endif
