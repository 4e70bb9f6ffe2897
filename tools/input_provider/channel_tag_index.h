#ifndef STEAMGEN_TOOLS_INPUT_PROVIDER_CHANNEL_TAG_INDEX_H
#define STEAMGEN_TOOLS_INPUT_PROVIDER_CHANNEL_TAG_INDEX_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// Which channel an archive value line feeds. The rule: the first channel in
// channel order whose tag occurs anywhere in the line as a substring and that
// has no value yet in the block. Testing all 89 tags against every line
// (89 * 90 / 2 substring searches per block even in channel order) made this
// the reader's main cost, so the index finds the tags that do occur instead.
//
// Every KKS tag is twelve characters with a 'J' third ("20JEA10CG101"), so an
// occurrence of a tag starts two characters before some 'J' of the line. The
// index visits each 'J' of the line, looks the twelve characters around it up
// in a hash table of the tags (verified byte for byte) and keeps the earliest
// unfound channel among the hits. That is every occurrence of every tag, so
// the answer is the rule's answer for any line: duplicates, two tags in one
// line, tags inside the value text, NUL bytes. A tag table of another shape
// makes the index answer by the plain scan of the rule instead.
class CChannelTagIndex {
public:
    // The index over the channel tags of channel_map.h.
    static const CChannelTagIndex& channels();

    // An index over count tags; channel c is tags[c].
    CChannelTagIndex(const char* const tags[], int count);

    // The first channel in channel order whose tag occurs in line[0, length)
    // and whose found flag is clear; -1 when there is none. The line may hold
    // NUL bytes; found has one flag per channel.
    int firstUnfoundChannel(const char* line, std::size_t length, const bool found[]) const;

    // The channel whose tag is line[0, 12), or -1. A line that is such a tag,
    // then only characters other than 'J', holds no other tag, for the only
    // 'J' of every indexed tag is its third character; always -1 when the
    // index answers by scanning.
    int channelOfLeadingTag(const char* line, std::size_t length) const
    {
        return m_indexed && length >= kTagLength && line[kAnchorOffset] == kAnchor ? channelOfTagAt(line) : -1;
    }

    // The same answer by testing every tag in channel order, as the rule is
    // written.
    int firstUnfoundChannelByScan(const char* line, std::size_t length, const bool found[]) const;

private:
    static constexpr std::size_t kTagLength = 12;
    static constexpr std::size_t kAnchorOffset = 2;  // the 'J'
    static constexpr char kAnchor = 'J';

    struct Slot {
        uint64_t head = 0;      // tag characters 0..7
        uint32_t tail = 0;      // tag characters 8..11
        int32_t channel = -1;   // -1: empty slot
    };

    static constexpr std::size_t kSlotBits = 8;
    static constexpr std::size_t kSlotCount = std::size_t{1} << kSlotBits;  // about three times the tags

    static std::size_t slotOf(uint64_t head, uint32_t tail)
    {
        const uint64_t mixed = head * 0x9E3779B97F4A7C15ULL ^ (tail + 0x632BE59BD9B4E019ULL) * 0xC2B2AE3D27D4EB4FULL;
        return static_cast<std::size_t>(mixed >> (64 - kSlotBits));
    }

    // The channel whose tag is text[0, 12), or -1 (linear probing).
    int channelOfTagAt(const char* text) const
    {
        uint64_t head;
        uint32_t tail;
        std::memcpy(&head, text, sizeof(head));
        std::memcpy(&tail, text + sizeof(head), sizeof(tail));
        for (std::size_t slot = slotOf(head, tail);; slot = (slot + 1) % kSlotCount) {
            const Slot& entry = m_slots[slot];
            if (entry.channel < 0) {
                return -1;
            }
            if (entry.head == head && entry.tail == tail) {
                return entry.channel;
            }
        }
    }

    const char* const* m_tags;
    int m_count;
    bool m_indexed = false;  // every tag has the shape above (one 'J', third) and no two are equal
    std::vector<Slot> m_slots;
};

#endif
