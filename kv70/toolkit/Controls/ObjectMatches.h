#pragma once

#include <cstdint>
#include <vector>

#include "kv70/platform/Geometry.h"
#include "kv70/platform/String.h"
#include "kv70/toolkit/Controls/ObjectProvider.h"

namespace Vesk {

/** An object box's search: the words of its text, the matching objects of its provider and the best match.
    Interface thread only. */
class ObjectMatches {
public:
    ObjectMatches() { matches.reserve(1024); }

    /** A text of more than 2 characters within one pair of the same quote is one word; otherwise words end
        at spaces and quotes, and a quoted phrase is one word. */
    static std::vector<Zh::Zbl::String> searchWords(const Zh::Zbl::String& text);

    /** Searches the provider's texts for the field's text; the explicit list, when set, is the matches and
        is used once. */
    void update(const ObjectProvider* provider, const Zh::Zbl::String& text);

    void setSubstringSearch(bool on) { substringSearch = on; }
    void setMinimumWordLength(std::int32_t length) { minimumWordLength = length; }
    void setCaseSensitive(bool on) { caseSensitive = on; }
    void setExplicitList(std::vector<std::int32_t> indexes) { explicitList = std::move(indexes); }
    void clearExplicitList() { explicitList.clear(); }
    void setBestMatch(std::int32_t index) { bestMatch = index; }

    const std::vector<std::int32_t>& getMatches() const { return matches; }
    /** An index into the matches, or -1. */
    std::int32_t getBestMatch() const { return bestMatch; }
    bool isExplicitMode() const { return explicitMode; }
    bool hasExplicitList() const { return !explicitList.empty(); }
    const std::vector<Zh::Zbl::String>& getWords() const { return words; }

private:
    /** The word's position in the text under the case rule, or -1. */
    std::int32_t find(const Zh::Zbl::String& haystack, const Zh::Zbl::String& word) const;
    bool isPrefix(const Zh::Zbl::String& haystack, const Zh::Zbl::String& word) const;
    /** Keeps in candidate the alphabetically smaller of it and the match at index. */
    void keepSmaller(const ObjectProvider& provider, std::int32_t& candidate, std::int32_t index) const;
    void matchOneWord(const ObjectProvider& provider);
    void matchWords(const ObjectProvider& provider);

    bool substringSearch = false;
    std::int32_t minimumWordLength = 2;
    bool caseSensitive = false;
    bool explicitMode = false;
    std::vector<std::int32_t> explicitList;
    std::vector<std::int32_t> matches;
    std::int32_t bestMatch = -1;
    std::int32_t exactCandidate = -1;
    std::int32_t prefixCandidate = -1;
    std::int32_t anyCandidate = -1;
    std::int32_t bestWordPosition = 0;
    std::vector<Zh::Zbl::String> words;
};

/** Where an object box's drop-down goes inside the form manager's largest visible form (area, from 0, 0), all
    in window coordinates: moved left or cut to the area's width, and below the field with its bottom at the
    area's bottom or above it when there is more room above. fieldTop and fieldBottom include the vertical
    offset. Answers whether the rectangle changed. */
bool placeDropDown(Zh::Zbl::Rect& dropDown, Zh::Zbl::Point area, std::int32_t fieldTop,
                   std::int32_t fieldBottom, std::int32_t aboveOffset);

/** After the list was sized to the placed drop-down: barChange is the vertical bar's track width when the bar
    came into view, its negative when it went, else 0; leftBefore is the left edge before the width rule. */
void correctForScrollBar(Zh::Zbl::Rect& dropDown, std::int32_t barChange, std::int32_t leftBefore,
                         std::int32_t areaWidth);

} // namespace Vesk
