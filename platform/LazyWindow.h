// A window reached through a global but built only when it is first used, so that start-up
// pays for the main window alone. Whoever owns the windows provides how to build each one.
#pragma once

#include <functional>
#include <utility>

template <class Window> class LazyWindow {
public:
    // make builds the window and keeps its ownership; it runs at the first use.
    void Provide(std::function<Window*()> make) {
        make_ = std::move(make);
        window_ = nullptr;
    }
    // A window that already exists, or none.
    LazyWindow& operator=(Window* window) {
        make_ = nullptr;
        window_ = window;
        return *this;
    }

    Window* get() {
        if (!window_ && make_)
            window_ = make_();
        return window_;
    }
    Window* operator->() { return get(); }
    Window& operator*() { return *get(); }
    // True when there is a window, built or still to be built.
    explicit operator bool() const { return window_ || make_; }
    // Whether it has been built: nothing shows in a window that has not.
    bool Built() const { return window_ != nullptr; }

private:
    std::function<Window*()> make_;
    Window* window_ = nullptr;
};
