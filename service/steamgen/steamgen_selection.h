#ifndef STEAMGEN_SERVICE_STEAMGEN_STEAMGEN_SELECTION_H
#define STEAMGEN_SERVICE_STEAMGEN_STEAMGEN_SELECTION_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "records/channel_map.h"
#include "records/kelvo_input.h"
#include "service/steamgen/steamgen_internal_definitions.h"

// The stage between the raw input record and the displacement computation.
//
// prepare fixes, per steam generator, the reference readings of the eight
// displacement gauges and the two pump gauges and the initial mean leg
// temperatures and pressure. preprocess then turns every record into
// movements relative to those references, tracks sudden gauge jumps, averages
// temperatures and pressure and marks steam generators whose input cannot be
// used. Console messages go to standard output, one line each.
class CSGSelection {
public:
    // Result of prepare when some steam generator's input is unusable or one
    // of its means cannot be formed; the module skips the step and retries on
    // a later record. The same code means "input incomplete" through the
    // whole module chain.
    static constexpr int kInputIncomplete = 0xFFFF;

    // A change of a gauge's movement between two steps larger than this (mm)
    // is a jump; a net jump sum larger than this marks its sensor row as not
    // trustworthy.
    static constexpr double kJumpThreshold = 2.0;
    // While a gauge's jump sum exceeds kJumpThreshold, every change larger
    // than this (mm) is added to it, so that a return movement cancels it.
    static constexpr double kJumpFollowThreshold = 0.01;

    CSGSelection();

    // Path of the initial values file, "steamgen_init.dat" (relative to the
    // working directory) after construction; the module may prefix a folder.
    const std::string& get_InitFilePath() const { return m_initFilePath; }
    void set_InitFilePath(const std::string& path) { m_initFilePath = path; }

    // Takes references and initial means from the record (or, when its
    // m_readInitValueFromFile equals 1, from the initial values file read into
    // a private copy; the record itself is never changed). A missing file or
    // one without a time line and all 89 values is reported on one line and
    // the record's own values are used. Appends one mean
    // per steam generator to each series of initial. Returns 0, or
    // kInputIncomplete with a message; then the steam generators before the
    // failing one stay prepared, the failing one may have new pump references,
    // and initial holds the means appended so far.
    //
    // Jump tracking after a preparation: references from the live record
    // start it from zero (the record's movements are zero). References from
    // the file may lie far from a hot plant's readings, and a tracking that
    // started from zero would count the whole distance as a jump at the next
    // step and flag the row for good; so a gauge whose reference the file
    // gives anew starts from the record's own movement against it (reading -
    // reference) with a jump sum of zero, and a gauge whose reference is the
    // one it had, bit for bit, keeps its previous movement and jump sum
    // (nothing changed for it: re-reading the same file is a no-op).
    int prepare(const CKelvoInput& input, CSteamgenIinitialData& initial);

    // Four preprocessed records, steam generator 0..3 in order. Requires a
    // successful prepare before it (otherwise std::out_of_range is thrown).
    // A steam generator with all hot-leg or cold-leg temperatures missing is
    // marked isNaN with a message; its jump tracking still advances.
    // The records are the selection's own, reused from step to step so that
    // a step allocates nothing: they hold this record's values until the
    // next call.
    const std::vector<CSteamgenPreprocessed>& preprocess(const CKelvoInput& input);

    // The eight movements (reading - reference) of steam generator sg;
    // updates its previous movements and jump sums. The returned movements are
    // never corrected by the jump sums. Throws std::out_of_range for an index
    // outside 0..3, fewer than eight readings or an unprepared steam generator.
    std::vector<double> selectMovement(int sg, const std::vector<double>& readings);
    // The same into movement, which is replaced.
    void selectMovement(int sg, const std::vector<double>& readings, std::vector<double>& movement);

    // Two entries, one per sensor row (0: gauges at even positions, 1: odd):
    // 1 when no gauge of that row has a net jump sum above kJumpThreshold.
    std::vector<uint32_t> getSelectionCorrectness(int sg) const;
    // The same into correctness, which is replaced.
    void getSelectionCorrectness(int sg, std::vector<uint32_t>& correctness) const;

    using PerSteamgen = std::array<std::vector<double>, kSteamgenCount>;

    // What the selection carries from one step to the next: the references
    // and the jump tracking (8 gauges, 2 pump gauges per steam generator
    // once prepared; empty before).
    struct CTracking {
        PerSteamgen jumpSum;
        PerSteamgen previousMovement;
        PerSteamgen referenceDisplacement;
        PerSteamgen referencePumpDisplacement;
    };
    CTracking get_Tracking() const;
    void set_Tracking(const CTracking& tracking);

private:
    // Jump tracking of steam generator sg for its new references, taken from
    // the initial values file while the record held liveReadings (see
    // prepare).
    void continueTracking(int sg, const std::vector<double>& references, const std::vector<double>& liveReadings);


    std::string m_initFilePath;
    PerSteamgen m_jumpSum;                    // per gauge, net jumps since preparation
    PerSteamgen m_previousMovement;           // per gauge, movement of the previous step
    PerSteamgen m_referenceDisplacement;      // 8 gauge readings taken at preparation
    PerSteamgen m_referencePumpDisplacement;  // 2 pump gauge readings taken at preparation

    std::vector<CSteamgenInput> m_inputs;              // this step's record split per SG
    std::vector<CSteamgenPreprocessed> m_preprocessed;  // what preprocess hands out
};

#endif
