#ifndef STEAMGEN_TOOLS_STEAMGEN_REVIEW_PLOT_FILE_READER_H
#define STEAMGEN_TOOLS_STEAMGEN_REVIEW_PLOT_FILE_READER_H

// Reads a day's minute plot file (".sgplot"):
//
//   START
//   t<n>;<plot time>                 once a minute, per steam generator n = 1..4
//   20JEC<n>1FT901_XQ01;<hot-leg temperature>   with a result in that step
//   20JEA<n>0FG9<r>9_XQ01;<lateral displacement>     then for row r = 0 and 1:
//   20JEA<n>0FG9<r>5_XQ01;<squeezing>                 lateral, squeezing,
//   20JEA<n>0FG9<r>3_XQ01;<angle of rotation>         rotation and the
//   20JEA<n>0ZZ9<r>1_XQ01;<correctness flag>          correctness flag
//   END
//   <output folder>/<prefix of the next day>.sgplot
//
// The plot time is the second of the plant's day with its fraction. Values
// are kept as the text the file holds (6 significant digits), so that a table
// made from them repeats the file's digits; the number beside each is for
// computing.

#include <cstddef>
#include <string>
#include <vector>

struct PlotValue {
    std::string text;
    double value = 0.0;  // NaN for "nan"
};

struct PlotRow {
    PlotValue lateral;    // mm
    PlotValue squeezing;  // mm
    PlotValue rotation;   // rad
    PlotValue flag;       // correctness flag, 1 valid, 0 not
};

struct PlotBlock {
    int sg = 0;               // 1..4
    std::string timeText;     // as written
    double second = 0.0;      // of the day
    PlotValue hotTemperature; // degC
    PlotRow rows[2];
    std::size_t line = 0;     // of the "t" line, from 1
};

struct PlotFile {
    bool empty = true;         // no byte at all
    bool started = false;      // the first line is START
    bool finished = false;     // END came: the day was closed by the service
    std::string trailerPath;   // the line after END
    std::vector<PlotBlock> blocks;
    // Lines the file holds besides the layout above (in the trailer, or
    // between blocks), shown to the reader as they are; and blocks that had
    // to be left out (a cut-off last block, a line that is not the one due).
    std::vector<std::string> notes;
    std::vector<std::string> problems;
};

// Never throws: a file that is not a plot file comes back with started false
// and a problem saying so.
PlotFile ReadPlotFile(const std::string& text);

#endif
