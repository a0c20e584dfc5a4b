#pragma once
// A sound that plays nothing: a fuzz run logs many errors, and each would start the desktop's
// sound player.
#include "platform/mn_Sound.h"

class TSilentSound : public ISound {
public:
    bool PlayLogSound(int) override { return true; }
};
