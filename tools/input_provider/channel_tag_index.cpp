/*
 * Finds which channel a value line feeds. The constructor checks that every tag is indexable and,
 * if so, fills a linear-probing hash table keyed by each tag's twelve bytes, split into an 8-byte
 * head and a 4-byte tail. channels() builds one shared index over the channel map on first call.
 * firstUnfoundChannel looks up the twelve bytes around each 'J' in the line and keeps the lowest
 * unfound channel; without a table it falls back to the scan.
 */
#include "tools/input_provider/channel_tag_index.h"

#include <string.h>

#include <cstring>

#include "records/channel_map.h"

const CChannelTagIndex& CChannelTagIndex::channels()
{
    static const CChannelTagIndex index(g_ChannelTags, kChannelCount);
    return index;
}

CChannelTagIndex::CChannelTagIndex(const char* const tags[], int count) : m_tags(tags), m_count(count)
{
    // Fewer than 128 tags keep the 256-slot table under half full, so every probe chain reaches an
    // empty slot and channelOfTagAt's loop ends.
    m_indexed = count < static_cast<int>(kSlotCount / 2);
    for (int channel = 0; channel < count && m_indexed; ++channel) {
        const char* const tag = tags[channel];
        // Each tag must be twelve characters whose only 'J' is at index 2; one failing tag
        // switches the whole index to scanning.
        m_indexed = std::strlen(tag) == kTagLength && tag[kAnchorOffset] == kAnchor &&
                    std::strchr(tag + kAnchorOffset + 1, kAnchor) == nullptr &&
                    std::memchr(tag, kAnchor, kAnchorOffset) == nullptr;
    }
    if (!m_indexed) {
        return;
    }
    m_slots.assign(kSlotCount, Slot {});
    for (int channel = 0; channel < count; ++channel) {
        Slot tag;
        std::memcpy(&tag.head, tags[channel], sizeof(tag.head));
        std::memcpy(&tag.tail, tags[channel] + sizeof(tag.head), sizeof(tag.tail));
        tag.channel = channel;
        std::size_t slot = slotOf(tag.head, tag.tail);
        // Linear probing: steps past occupied slots, wrapping from 255 back to 0.
        for (; m_slots[slot].channel >= 0; slot = (slot + 1) % kSlotCount) {
            if (m_slots[slot].head == tag.head && m_slots[slot].tail == tag.tail) {
                // Two channels with one tag: the earlier one wins only while
                // it is unfound, which one slot per tag cannot say.
                m_indexed = false;
                m_slots.clear();
                return;
            }
        }
        m_slots[slot] = tag;
    }
}

int CChannelTagIndex::firstUnfoundChannel(const char* line, std::size_t length, const bool found[]) const
{
    if (!m_indexed) {
        return firstUnfoundChannelByScan(line, length, found);
    }
    if (length < kTagLength) {
        return -1;
    }
    // Anchors of every possible tag start 0 .. length - kTagLength.
    const char* anchor = line + kAnchorOffset;
    // For a 12-character line, lastAnchor is line + 2, so exactly one position is tested.
    const char* const lastAnchor = line + (length - kTagLength) + kAnchorOffset;
    // m_count means no hit yet; any smaller unfound channel replaces it.
    int best = m_count;
    while (anchor <= lastAnchor) {
        anchor = static_cast<const char*>(
            std::memchr(anchor, kAnchor, static_cast<std::size_t>(lastAnchor - anchor) + 1));
        if (anchor == nullptr) {
            break;
        }
        const int channel = channelOfTagAt(anchor - kAnchorOffset);
        if (channel >= 0 && channel < best && !found[channel]) {
            best = channel;
        }
        ++anchor;
    }
    return best < m_count ? best : -1;
}

int CChannelTagIndex::firstUnfoundChannelByScan(const char* line, std::size_t length, const bool found[]) const
{
    for (int channel = 0; channel < m_count; ++channel) {
        if (!found[channel] && memmem(line, length, m_tags[channel], std::strlen(m_tags[channel])) != nullptr) {
            return channel;
        }
    }
    return -1;
}
