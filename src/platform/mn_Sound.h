#pragma once
// The program's sounds (the error-log sound, the alert sound).

class ISound {
public:
    virtual ~ISound() = default;
    /// Plays log sound kind (1 the error sound) without waiting for it; false when nothing
    /// could be played.
    virtual bool PlayLogSound(int kind) = 0;
};

/// Plays the desktop's event sounds with canberra-gtk-play when it is installed; without it the
/// sound is silently absent (the log line is written all the same).
class TLinuxSound : public ISound {
public:
    bool PlayLogSound(int kind) override;
};
