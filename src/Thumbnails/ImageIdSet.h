// An ordered set of image ids, each a bit of a 64-id word: the images whose
// thumbnails wait to be created, a million of them at a catalogue's first
// start, and the images the thumbnails cache holds.
//
// The catalogue hands out ids from 1 upwards, so the ids are dense and a word
// holds many of them: a million ids take about 250 KB, where a tree takes a
// node (tens of bytes, all first touched at start-up) for each. The words
// are kept in a vector sorted by their base; ids entered in ascending order
// go at its end. Taking the lowest id walks past emptied words at the front,
// which are dropped once they are the larger part. Not locked: the owner's
// lock guards it.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Thumbnails {

class ImageIdSet {
public:
    // False when the id was there already.
    bool insert(int32_t id)
    {
        const int32_t base = baseOf(id);
        const uint64_t bit = bitOf(id);
        if (words.size() == first || words.back().base < base) {
            words.push_back({base, bit});
            ++count;
            return true;
        }
        auto word = find(base);
        if (word == words.end() || word->base != base)
            word = words.insert(word, {base, 0});
        if (word->bits & bit)
            return false;
        word->bits |= bit;
        ++count;
        return true;
    }

    // False when the id was not there.
    bool erase(int32_t id)
    {
        auto word = find(baseOf(id));
        if (word == words.end() || word->base != baseOf(id) || !(word->bits & bitOf(id)))
            return false;
        word->bits &= ~bitOf(id);
        --count;
        dropEmptyFront();
        return true;
    }

    bool contains(int32_t id) const
    {
        auto word = const_cast<ImageIdSet*>(this)->find(baseOf(id));
        return word != words.end() && word->base == baseOf(id) && (word->bits & bitOf(id));
    }

    // Removes and returns the lowest id; the set must not be empty.
    int32_t takeFirst()
    {
        Word& word = words[first];
        const int bit = std::countr_zero(word.bits);
        word.bits &= word.bits - 1;
        --count;
        const int32_t id = int32_t(int64_t(word.base) * BITS + bit);
        dropEmptyFront();
        return id;
    }

    // Calls `visit(id)` for every id, lowest first.
    template <class Visit>
    void forEach(Visit&& visit) const
    {
        for (size_t i = first; i < words.size(); ++i)
            for (uint64_t bits = words[i].bits; bits != 0; bits &= bits - 1)
                visit(int32_t(int64_t(words[i].base) * BITS + std::countr_zero(bits)));
    }

    size_t size() const { return count; }
    bool empty() const { return count == 0; }
    void clear()
    {
        words = {};
        first = 0;
        count = 0;
    }

private:
    static constexpr int64_t BITS = 64;

    struct Word {
        int32_t base; // the id of bit 0, divided by 64 (rounded down)
        uint64_t bits;
    };

    // Rounded down for negative ids too, so every id has one word.
    static int32_t baseOf(int32_t id) { return int32_t((int64_t(id) - (id < 0 ? BITS - 1 : 0)) / BITS); }
    static uint64_t bitOf(int32_t id) { return uint64_t(1) << (int64_t(id) - int64_t(baseOf(id)) * BITS); }

    std::vector<Word>::iterator find(int32_t base)
    {
        return std::lower_bound(words.begin() + std::ptrdiff_t(first), words.end(), base,
                                [](const Word& word, int32_t wanted) { return word.base < wanted; });
    }

    // Keeps the first word a non-empty one; the words before it are given
    // back once they outnumber the rest.
    void dropEmptyFront()
    {
        if (count == 0) {
            clear();
            return;
        }
        while (words[first].bits == 0)
            ++first;
        if (first > words.size() / 2) {
            words.erase(words.begin(), words.begin() + std::ptrdiff_t(first));
            first = 0;
        }
    }

    std::vector<Word> words;
    // Words before this one are empty and no longer searched.
    size_t first = 0;
    size_t count = 0;
};

} // namespace Thumbnails
