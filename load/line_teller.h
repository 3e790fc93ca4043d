// What an observer of the loader is told of each line, built only when one is attached.
#pragma once

#include <string>
#include <string_view>

#include "load/load_observer.h"
#include "load/tokens.h"

// Its calls are kept out of line and cold, so that the loader's loop, which calls them only when
// an observer listens, stays as small as it is without them.
class LineTeller {
public:
    LineTeller(LoadObserver& observer, std::string_view file) : observer_(observer) { read_.file = file; }

    // A line the loader examines; told by Used or, when nothing came of it, by Finish.
    [[gnu::cold, gnu::noinline]] void Begin(const Token& token, int number);
    // A line the loader never examines, told at once.
    [[gnu::cold, gnu::noinline]] void Unexamined(std::string_view raw, int number, Section section, IgnoredBecause why);

    [[gnu::cold, gnu::noinline]] void SectionChanged(Section from, Section to);
    [[gnu::cold, gnu::noinline]] void Used(LineUse use, Section section, int32_t wire = -1, bool newWire = false, int32_t gate = -1,
              TGateKind kind = gkNot);
    [[gnu::cold, gnu::noinline]] void Finish(Section section);

private:
    void Start(std::string_view raw, int number, std::string_view text);

    LoadObserver& observer_;
    LineRead read_;
    std::string element_;  // a lower-cased element name that read_.element shows
    bool told_ = false;
};
