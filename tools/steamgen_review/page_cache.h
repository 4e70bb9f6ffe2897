#ifndef STEAMGEN_TOOLS_STEAMGEN_REVIEW_PAGE_CACHE_H
#define STEAMGEN_TOOLS_STEAMGEN_REVIEW_PAGE_CACHE_H

// A finished day's page is written once: its page carries a key of what it
// was made from, and a later run that computes the same key leaves the page,
// its data script and its printable picture as they are. The key names every
// file of the day by its name, size, modification time and a checksum of its
// last 4 KiB (where the service appends, and where a day's trailer ends it),
// together with what else the page shows: the output folder, its neighbour
// days (the page links them), the zone's offset, and the page's format. A
// day that is still being written gets no key and is written on every run.

#include <string>

#include "tools/steamgen_review/output_folder.h"

// The key of a day's files and the context its page shows; empty when a
// file of the day cannot be read (the page is then always written).
std::string DayKey(const DayFiles& files, const std::string& context);

// The key stored in a page written by PageKeyLine; empty without one.
std::string StoredKey(const std::string& pagePath);

// The page's second line, after its <!DOCTYPE html>.
std::string PageKeyLine(const std::string& key);

#endif
