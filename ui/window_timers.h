#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>

class QTimer;

namespace quorvel {

// The window timers of the main window and its panel, by their ids. The windows run them as precise Qt
// timers on the event loop; tests put a virtual clock in their place, so a whole identification or
// programming run passes in milliseconds and always takes the same course.
class WindowTimers {
  public:
    using Handler = std::function<void()>;

    virtual ~WindowTimers() = default;

    // What timer `id` does when it fires. A one-shot timer is no longer active when its handler runs.
    virtual void setHandler(int id, Handler handler) = 0;
    // Arms timer `id` for `period`, replacing an earlier arming.
    virtual void start(int id, std::chrono::milliseconds period, bool repeating) = 0;
    virtual void stop(int id) = 0;
    virtual bool active(int id) const = 0;
    // A pause that blocks the handler it is called from, as the panel's steps do.
    virtual void wait(std::chrono::milliseconds pause) = 0;
};

// Precise Qt timers (never early), one per id; a pause sleeps the user-interface thread.
class QtWindowTimers : public WindowTimers {
  public:
    QtWindowTimers();
    ~QtWindowTimers() override;

    void setHandler(int id, Handler handler) override;
    void start(int id, std::chrono::milliseconds period, bool repeating) override;
    void stop(int id) override;
    bool active(int id) const override;
    void wait(std::chrono::milliseconds pause) override;

  private:
    struct Entry {
        std::unique_ptr<QTimer> timer;
        Handler handler;
    };
    Entry& entry(int id);

    std::map<int, Entry> timers_;
};

}  // namespace quorvel
