#pragma once
// The program's sounds (the error-log sound, the alert sound).
#include <QString>

class ISound {
public:
    virtual ~ISound() = default;
    /// Plays log sound kind (1 the error sound) without waiting for it; false when nothing
    /// could be played.
    virtual bool PlayLogSound(int kind) = 0;
};

/// Plays the desktop's event sounds with canberra-gtk-play when it is installed; without it the
/// sound is silently absent (the log line is written all the same). A sound asked for while the
/// last one still plays is dropped, so a burst of error lines starts one player, not one each.
class TLinuxSound : public ISound {
public:
    /// player: the program started as "<player> -i <sound id>"; empty: canberra-gtk-play from
    /// the search path.
    explicit TLinuxSound(QString player = QString());
    bool PlayLogSound(int kind) override;
    /// The player started last is still running.
    bool Playing() const;

private:
    QString player_;
    qint64 pid_ = 0;
    /// The player's start time as /proc gives it: a later process with the same ID is not it.
    QByteArray started_;
};
