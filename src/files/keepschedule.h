// When the unsaved edits of the viewer's text are written to their copy
// in the background (keptcopies.h), as editors keep swap files: once the
// user has stopped typing for a moment, and while typing goes on without a
// pause, every so often all the same; one write at a time; the copy removed
// once the text is saved or the user lets the edits go.
//
// The schedule only decides. Its keeper tells it what happens (edited,
// saved, dropped, ended) with the time on the clock, asks what to do now
// (next) and when to ask again (wakeAt), and does the step itself on a file
// thread; a step returned by next() is under way until ended() is told.
//
// A write that fails (a full disk, a state folder that cannot be made) is
// tried again later, not at every key; the copy it would have replaced, if
// any, stays as it was. A removal that fails leaves the copy known, so
// that the next save or drop tries again.
#pragma once

#include <chrono>
#include <optional>

namespace files {

struct KeepTiming {
    // How long the user must stop typing before the edits are written.
    std::chrono::milliseconds quiet{3000};
    // The longest edits wait, typing or not.
    std::chrono::milliseconds longest{30000};
    // How long after a failed write the next is tried.
    std::chrono::milliseconds retry{30000};
};

class KeepSchedule {
public:
    using Clock = std::chrono::steady_clock;
    using Time = Clock::time_point;
    using Timing = KeepTiming;

    enum class Step { None, Write, Remove };

    explicit KeepSchedule(Timing timing = {}) : m_timing(timing) {}

    // The text changed.
    void edited(Time now);
    // The text was saved: the copy has nothing left to keep.
    void saved() { settled(); }
    // The user let the edits go ("Não" to keeping them): the same.
    void dropped() { settled(); }
    // The step last returned by next() has ended.
    void ended(bool succeeded, Time now);
    // The write last returned by next() was given up before anything was
    // written, as the text changed while it was being taken: the edits are
    // to be kept as after an edit now, without a failure's wait.
    void abandoned(Time now);

    // What to do now. A step returned is under way from then on: nothing
    // else is returned until ended() is told.
    Step next(Time now);
    // When next() will have a step to give, if nothing else happens first;
    // nothing while a step is under way or there is nothing to do.
    std::optional<Time> wakeAt() const;

    // A step is under way.
    bool busy() const { return m_underWay != Step::None; }
    // A copy written here may be on disk.
    bool hasCopy() const { return m_copy; }
    // Edits not in any copy written or being written.
    bool hasUnkeptEdits() const { return m_unkept; }

private:
    void settled();
    Time due() const;

    Timing m_timing;
    Step m_underWay = Step::None;
    bool m_unkept = false;
    Time m_firstUnkept{};
    Time m_lastEdit{};
    Time m_notBefore{};
    bool m_copy = false;
    bool m_removeWanted = false;
    // Settled while a write was under way: whatever it leaves goes too.
    bool m_settledDuringWrite = false;
};

} // namespace files
