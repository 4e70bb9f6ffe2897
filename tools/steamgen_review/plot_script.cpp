/*
 * Puts the chart scripts beside the pages and writes the elements that load them. One table lists
 * the library files with their source path and target name. PlotScriptNames derives the load order
 * from it, with the program's own script last. PlotScriptElements turns those names into link or
 * script elements. WritePlotScripts copies each library file unless a matching copy is already
 * there, then writes the own script.
 */
#include "tools/steamgen_review/plot_script.h"

#include <filesystem>
#include <system_error>

#include "tools/steamgen_review/text_file.h"

namespace fs = std::filesystem;

namespace {

// Source inside the library's folder, and the name beside the pages.
struct LibraryFile {
    const char* source;
    const char* name;
};
const LibraryFile kLibraryFiles[] = {
    {"dygraph.min.css", "dygraph.min.css"},
    {"dygraph.min.js", "dygraph.min.js"},
    // Zoom one chart, and the others of the page follow.
    {"extras/synchronizer.js", "synchronizer.js"},
};

const char* const kOwnScript = "review_plots.js";

// Size and modification time are taken to stand for the content. An error reading either counts as
// a difference, so the file is copied again.
bool SameFile(const fs::path& a, const fs::path& b)
{
    std::error_code code;
    const auto sizeA = fs::file_size(a, code);
    if (code) {
        return false;
    }
    const auto sizeB = fs::file_size(b, code);
    if (code || sizeA != sizeB) {
        return false;
    }
    const auto timeA = fs::last_write_time(a, code);
    if (code) {
        return false;
    }
    const auto timeB = fs::last_write_time(b, code);
    return !code && timeA == timeB;
}

}  // namespace

const char* const kPlotLibraryFolder = "/usr/share/javascript/dygraphs";

const std::vector<std::string>& PlotScriptNames()
{
    // Built on the first call only. The own script comes last so that it loads after the library
    // it uses.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list;
        for (const LibraryFile& file : kLibraryFiles) {
            list.push_back(file.name);
        }
        list.push_back(kOwnScript);
        return list;
    }();
    return names;
}

std::string PlotScriptElements()
{
    std::string elements;
    for (const std::string& name : PlotScriptNames()) {
        // Only a ".css" ending makes a stylesheet link; every other name becomes a script element.
        const bool style = name.size() > 4 && name.compare(name.size() - 4, 4, ".css") == 0;
        elements += style ? "<link rel=\"stylesheet\" href=\"" + name + "\">\n"
                          : "<script src=\"" + name + "\"></script>\n";
    }
    return elements;
}

bool WritePlotScripts(const std::string& libraryFolder, const std::string& pageFolder, std::string& error)
{
    for (const LibraryFile& file : kLibraryFiles) {
        const fs::path source = fs::path(libraryFolder) / file.source;
        const fs::path target = fs::path(pageFolder) / file.name;
        std::error_code code;
        // A missing library file ends the call with the reason. Files copied earlier in the loop
        // stay in place.
        if (!fs::is_regular_file(source, code)) {
            error = std::string("the plotting library is not installed (") + source.string() +
                    " missing; Debian package libjs-dygraphs)";
            return false;
        }
        if (SameFile(source, target)) {
            continue;
        }
        // A new file renamed over the old one: a page being opened meanwhile
        // reads the one or the other, never half of one.
        const fs::path part = target.string() + ".part";
        fs::copy_file(source, part, fs::copy_options::overwrite_existing, code);
        if (!code) {
            // The copy gets the source's time, so SameFile matches it on the next run and the copy
            // is skipped.
            fs::last_write_time(part, fs::last_write_time(source, code), code);
        }
        if (!code) {
            fs::rename(part, target, code);
        }
        // Any failure of the copy, the time setting or the rename lands here. The partial file is
        // removed, and the later files are not touched.
        if (code) {
            fs::remove(part, code);
            error = "cannot copy the plotting library into " + pageFolder + ": " + code.message();
            return false;
        }
    }
    // Unlike the library files, the own script is written on every call.
    return WriteWholeFile(pageFolder + "/" + kOwnScript, ReviewPlotsScript(), error);
}
